# quillon_check_update_public_keys(<value>)
# Checks the QUILLON_UPDATE_PUBLIC_KEYS build setting: empty, or one or two
# Ed25519 public keys separated by commas, each the Base64 of its 32 raw
# bytes, as `release-manifest keygen` writes them to its .pub file. A bad
# value stops the configure step: a build with a key it cannot use would
# refuse every update.
#
# Also runs as a script, so the check is tested without a whole configure:
#   cmake -DQUILLON_UPDATE_PUBLIC_KEYS=<value> -P cmake/quillon_update_keys.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(quillon_check_update_public_keys value)
  set(what "QUILLON_UPDATE_PUBLIC_KEYS='${value}'")
  if(value STREQUAL "")
    return()
  endif()
  # Only the Base64 alphabet and commas; this also keeps CMake's list
  # separator out of the value before it is split.
  if(NOT value MATCHES "^[A-Za-z0-9+/=,]+$")
    message(FATAL_ERROR "${what}: keys are Base64 text separated by commas, without spaces")
  endif()
  string(REPLACE "," ";" keys "${value}")
  list(LENGTH keys count)
  if(count GREATER 2)
    message(FATAL_ERROR "${what}: at most two keys, the current one and its successor during a rotation")
  endif()
  foreach(key IN LISTS keys)
    if(key STREQUAL "")
      message(FATAL_ERROR "${what}: an empty key; put exactly one comma between two keys")
    endif()
    # 32 bytes are 43 symbols and one "=": the last symbol carries four bits
    # of the key and two zero bits, so only every fourth symbol may end it.
    string(LENGTH "${key}" length)
    if(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
      message(FATAL_ERROR "${what}: '${key}' is not the Base64 of a 32-byte Ed25519 public key")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES keys)
  list(LENGTH keys distinct)
  if(NOT distinct EQUAL count)
    message(FATAL_ERROR "${what}: the same key is given twice")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quillon_check_update_public_keys("${QUILLON_UPDATE_PUBLIC_KEYS}")
endif()
