# Turns CLDR's windowsZones.xml (Debian's unicode-cldr-core) into a C++ table
# of (Windows zone id, territory, zone database names) rows, each row's names
# joined by their other spellings from CLDR's bcp47/timezone.xml (CLDR keeps
# "Asia/Calcutta" where the zone database now says "Asia/Kolkata"):
#   cmake -DIN=windowsZones.xml -DALIASES=timezone.xml -DOUT=windows_zones_table.cpp -P windows_zones.cmake
file(STRINGS "${ALIASES}" alias_lines REGEX "alias=\"[^\"]* [^\"]*\"")
foreach(line IN LISTS alias_lines)
  if(line MATCHES "alias=\"([^\"]+)\"")
    string(REPLACE " " ";" group "${CMAKE_MATCH_1}")
    foreach(name IN LISTS group)
      string(MAKE_C_IDENTIFIER "${name}" key)
      set("alias_${key}" "${group}")
    endforeach()
  endif()
endforeach()
file(STRINGS "${IN}" lines REGEX "<mapZone ")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "other=\"([^\"]+)\"")
    continue()
  endif()
  set(other "${CMAKE_MATCH_1}")
  if(NOT line MATCHES "territory=\"([^\"]+)\"")
    continue()
  endif()
  set(territory "${CMAKE_MATCH_1}")
  if(NOT line MATCHES "type=\"([^\"]+)\"")
    continue()
  endif()
  set(names "${CMAKE_MATCH_1}")
  string(REPLACE " " ";" listed "${names}")
  foreach(name IN LISTS listed)
    string(MAKE_C_IDENTIFIER "${name}" key)
    foreach(other IN LISTS "alias_${key}")
      list(FIND listed "${other}" found)
      if(found EQUAL -1 AND NOT " ${names} " MATCHES " ${other} ")
        string(APPEND names " ${other}")
      endif()
    endforeach()
  endforeach()
  # Only plain zone names and ids reach the table: nothing that could end a
  # C++ string literal.
  if(other MATCHES "[\"\\\\]" OR names MATCHES "[\"\\\\]")
    continue()
  endif()
  string(APPEND rows "    {\"${other}\", \"${territory}\", \"${names}\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 100)
  message(FATAL_ERROR "${IN} holds only ${count} mapZone rows: not CLDR's windowsZones.xml")
endif()
file(WRITE "${OUT}.tmp"
"// Generated at build time from CLDR's windowsZones.xml by platform/windows_zones.cmake.\n"
"#include \"platform/time_zone.h\"\n\n"
"namespace wendo {\n\n"
"extern const WindowsZoneRow kWindowsZoneRows[] = {\n${rows}};\n"
"extern const size_t kWindowsZoneRowCount = sizeof kWindowsZoneRows / sizeof kWindowsZoneRows[0];\n\n"
"}  // namespace wendo\n")
file(RENAME "${OUT}.tmp" "${OUT}")
