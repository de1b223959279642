# The releases, from debian/changelog: one entry per release, the newest
# first, whose top version must be the project's (the one --version tells),
# so that a build cannot carry a version the package and its metainfo do not
# know. Sets
#   TONOLAD_RELEASE_DATE      the newest release's day, YYYY-MM-DD (the manual page's date)
#   TONOLAD_METAINFO_RELEASES every release as AppStream <release> elements
# and configures again whenever the changelog changes.

set(tonolad_changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tonolad_changelog})
# Lines as a CMake list; a semicolon of the text is kept aside as ASCII's
# unit separator meanwhile, a list being separated by semicolons.
file(READ ${tonolad_changelog} tonolad_changelog_text)
string(ASCII 31 tonolad_semicolon)
string(REPLACE ";" "${tonolad_semicolon}" tonolad_changelog_text "${tonolad_changelog_text}")
string(REPLACE "\n" ";" tonolad_changelog_lines "${tonolad_changelog_text}")

set(tonolad_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# An item's text as XML character data, its semicolons back.
function(tonolad_xml_text out text)
  string(REPLACE "${tonolad_semicolon}" ";" text "${text}")
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(tonolad_releases_xml "")
set(tonolad_versions "")
set(tonolad_release_version "")
set(tonolad_items "") # the entry's items so far, as <li> elements
set(tonolad_item "")  # the item being read
macro(tonolad_end_item)
  if(NOT tonolad_item STREQUAL "")
    tonolad_xml_text(tonolad_item "${tonolad_item}")
    string(APPEND tonolad_items "          <li>${tonolad_item}</li>\n")
  endif()
  set(tonolad_item "")
endmacro()
foreach(line IN LISTS tonolad_changelog_lines)
  if(line MATCHES "^tonolad \\(([^)]+)\\) ")
    set(tonolad_release_version ${CMAKE_MATCH_1})
    list(APPEND tonolad_versions ${tonolad_release_version})
    set(tonolad_items "")
    set(tonolad_item "")
  elseif(line MATCHES "^  \\* (.*)$")
    tonolad_end_item()
    set(tonolad_item "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^    +(.*)$")
    string(APPEND tonolad_item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    if(tonolad_release_version STREQUAL "")
      message(FATAL_ERROR "debian/changelog: a trailer line before any entry: ${line}")
    endif()
    list(FIND tonolad_months ${CMAKE_MATCH_2} month)
    if(month LESS 0)
      message(FATAL_ERROR "debian/changelog: no month in ${line}")
    endif()
    math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
    if(month LESS 10)
      set(month "0${month}")
    endif()
    set(day "${CMAKE_MATCH_1}")
    string(LENGTH "${day}" digits)
    if(digits EQUAL 1)
      set(day "0${day}")
    endif()
    set(day "${CMAKE_MATCH_3}-${month}-${day}")
    if(NOT DEFINED TONOLAD_RELEASE_DATE)
      set(TONOLAD_RELEASE_DATE ${day})
    endif()
    tonolad_end_item()
    string(APPEND tonolad_releases_xml
           "    <release version=\"${tonolad_release_version}\" date=\"${day}\">\n"
           "      <description>\n"
           "        <ul>\n"
           "${tonolad_items}"
           "        </ul>\n      </description>\n    </release>\n")
    set(tonolad_release_version "")
    set(tonolad_items "")
    set(tonolad_item "")
  endif()
endforeach()

if(tonolad_versions STREQUAL "")
  message(FATAL_ERROR "debian/changelog: no entry")
endif()
list(GET tonolad_versions 0 tonolad_top_version)
if(NOT tonolad_top_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is ${tonolad_top_version}, the project's version "
                      "${PROJECT_VERSION}: a release gets its entry there and its version in project() together")
endif()
list(LENGTH tonolad_versions tonolad_entries)
string(REGEX MATCHALL "<release " tonolad_release_elements "${tonolad_releases_xml}")
list(LENGTH tonolad_release_elements tonolad_complete)
if(NOT tonolad_complete EQUAL tonolad_entries)
  message(FATAL_ERROR "debian/changelog: ${tonolad_entries} entries, ${tonolad_complete} with their trailer line")
endif()
string(STRIP "${tonolad_releases_xml}" TONOLAD_METAINFO_RELEASES)
