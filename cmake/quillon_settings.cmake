# Build settings: the remote hosts the program talks to. They are fixed at
# build time and checked here, so a bad value fails the configure step
# instead of producing a program that talks to the wrong place.
set(QUILLON_WORKSPACE_ORIGIN "https://tech.quillon.example" CACHE STRING "Origin of the remote technician workspace")
set(QUILLON_PRODUCT_DOMAIN "quillon.example" CACHE STRING "Parent domain of the product's hosts")
set(QUILLON_DOWNLOADS_BASE "https://downloads.quillon.example" CACHE STRING "Origin of the download host")

set(_quillon_host_re "[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*")
foreach(var QUILLON_WORKSPACE_ORIGIN QUILLON_DOWNLOADS_BASE)
  if(NOT "${${var}}" MATCHES "^https://(${_quillon_host_re})$")
    message(FATAL_ERROR "${var}='${${var}}' must be an https origin: lower-case host, no path, port or credentials")
  endif()
endforeach()
if(NOT "${QUILLON_PRODUCT_DOMAIN}" MATCHES "^${_quillon_host_re}$")
  message(FATAL_ERROR "QUILLON_PRODUCT_DOMAIN='${QUILLON_PRODUCT_DOMAIN}' must be a lower-case domain name")
endif()
# The Ed25519 public keys whose signature the update check requires on the
# release manifest; empty, the manifest is taken unsigned.
set(QUILLON_UPDATE_PUBLIC_KEYS "" CACHE STRING
    "Release manifest signing keys: empty, or one or two Base64 Ed25519 public keys separated by commas")
include(${CMAKE_CURRENT_LIST_DIR}/quillon_update_keys.cmake)
quillon_check_update_public_keys("${QUILLON_UPDATE_PUBLIC_KEYS}")
# The program's identity. These name the product, not a deployment, so they
# are not cache settings; the version is the project's (project() at the
# top). The program, the packages and the release tool read them from here
# and from the generated header, and nowhere else writes them.
set(QUILLON_PRODUCT_NAME "Quillon")
# The update check compares versions by Semantic Versioning: the project's
# version must be one (three numbers without leading zeros).
if(NOT PROJECT_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "the project version '${PROJECT_VERSION}' must be a semantic version: MAJOR.MINOR.PATCH")
endif()
# The executable's and the packages' name, also the release manifest's
# "appId".
set(QUILLON_PACKAGE_NAME "quillon-native-app")
# The application identifier: the single-instance bus name, the software
# centre's component id and the metadata file name derive from it.
# Reverse-DNS, with no hyphens, because the D-Bus name and the AppStream id
# both need that.
set(QUILLON_APP_ID "com.brantwell.quillon")
if(NOT QUILLON_APP_ID MATCHES "^[a-z][a-z0-9_]*(\\.[a-z][a-z0-9_]*)+$")
  message(FATAL_ERROR "QUILLON_APP_ID='${QUILLON_APP_ID}' must be a lower-case reverse-DNS name without hyphens")
endif()
# The well-known name on the session bus that the first instance owns; later
# launches of every build look for it, so it never changes between builds.
set(QUILLON_BUS_NAME "${QUILLON_APP_ID}.SingleInstance")

string(REGEX REPLACE "^https://" "" QUILLON_WORKSPACE_HOST "${QUILLON_WORKSPACE_ORIGIN}")
string(REGEX REPLACE "^https://" "" QUILLON_DOWNLOADS_HOST "${QUILLON_DOWNLOADS_BASE}")
string(LENGTH "${QUILLON_PRODUCT_DOMAIN}" _pd_len)
string(LENGTH "${QUILLON_WORKSPACE_HOST}" _wh_len)
math(EXPR _prefix_len "${_wh_len} - ${_pd_len} - 1")
set(_ok FALSE)
if(_prefix_len GREATER 0)
  string(SUBSTRING "${QUILLON_WORKSPACE_HOST}" ${_prefix_len} -1 _tail)
  if(_tail STREQUAL ".${QUILLON_PRODUCT_DOMAIN}")
    set(_ok TRUE)
  endif()
endif()
if(NOT _ok)
  message(FATAL_ERROR "the workspace host '${QUILLON_WORKSPACE_HOST}' must be a subdomain of '${QUILLON_PRODUCT_DOMAIN}'")
endif()

# The generated header that every layer may read.
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/quillon/build_settings.hpp @ONLY)
add_library(quillon_build_settings INTERFACE)
target_include_directories(quillon_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
