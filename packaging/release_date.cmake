# The release date of this version, for the packages' change logs, the manual
# page and the software-centre metadata. Sets release_date (YYYY-MM-DD),
# release_year, release_date_rfc2822 (Debian change log) and release_date_rpm
# (RPM change log).
#
# The date a version's sources were last changed is its honest release date,
# and it does not move when the same sources are built again, so two builds
# of one commit give the same metadata. In order:
#   1. QUILLON_RELEASE_DATE, when set (a release build names its day);
#   2. SOURCE_DATE_EPOCH, when set (the reproducible-builds convention that
#      Debian's and Fedora's build tools follow);
#   3. the commit date of the checked-out commit, in UTC;
#   4. today, in UTC, for sources outside a git checkout.
set(QUILLON_RELEASE_DATE "" CACHE STRING
    "Release date (YYYY-MM-DD) in the packages' metadata; empty: SOURCE_DATE_EPOCH, else the last commit's date")

set(release_date "${QUILLON_RELEASE_DATE}")
set(release_date_source "QUILLON_RELEASE_DATE")
if(release_date STREQUAL "" AND DEFINED ENV{SOURCE_DATE_EPOCH})
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
  string(TIMESTAMP release_date "%Y-%m-%d" UTC)
  set(release_date_source "SOURCE_DATE_EPOCH")
endif()
if(release_date STREQUAL "")
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
              ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 --format=%cd --date=format-local:%Y-%m-%d
      OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0)
      set(release_date "")
    endif()
    set(release_date_source "the last commit")
  endif()
endif()
if(release_date STREQUAL "")
  string(TIMESTAMP release_date "%Y-%m-%d" UTC)
  set(release_date_source "today")
endif()

if(NOT release_date MATCHES "^([0-9][0-9][0-9][0-9])-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "the release date '${release_date}' (from ${release_date_source}) must read YYYY-MM-DD")
endif()
set(release_year ${CMAKE_MATCH_1})

# GNU date checks the day exists and writes the two change-log forms, in
# English whatever the builder's locale.
function(quillon_format_release_date out format)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${release_date}" "+${format}"
                  OUTPUT_VARIABLE formatted OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the release date '${release_date}' (from ${release_date_source}) is not a day: ${error}")
  endif()
  set(${out} "${formatted}" PARENT_SCOPE)
endfunction()
quillon_format_release_date(release_date_rfc2822 "%a, %d %b %Y 00:00:00 +0000")
quillon_format_release_date(release_date_rpm "%a %b %d %Y")
message(STATUS "Release date ${release_date} (from ${release_date_source})")
