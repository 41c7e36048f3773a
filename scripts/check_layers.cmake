# Fails when a source under src/ includes a header its folder may not use.
# Run by the build (target marovane_layers) with -DSRC=<src folder>.
# Each folder may include its own headers and those of the folders below:
#   base/
#   platform/ net/            base/
#   app/ account/ drive/ local/ transfer/ persist/ update/   (the domain)
#                             base/ platform/ net/ and the domain
#   server/                   the above, and <httplib.h>
#   api/                      the above and server/
# main.cpp, above them all, wires them together. A folder not named here
# fails the check until it is given its place.
cmake_policy(SET CMP0057 NEW)
set(domain app account drive local transfer persist update)
set(below_base "")
set(below_platform base)
set(below_net base)
foreach(d IN LISTS domain)
  set(below_${d} base platform net ${domain})
endforeach()
set(below_server base platform net ${domain})
set(below_api base platform net ${domain} server)
set(httplib_users server api)

file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.h)
set(bad "")
foreach(f IN LISTS files)
  if(NOT f MATCHES "/")
    continue()  # main.cpp
  endif()
  string(REGEX MATCH "^[^/]+" layer "${f}")
  if(NOT DEFINED below_${layer})
    string(APPEND bad "  ${f}: the folder ${layer}/ has no place in the layering\n")
    continue()
  endif()
  file(STRINGS ${SRC}/${f} lines REGEX "^#include [<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" inc "${line}")
    string(REGEX MATCH "^[^/]+" top "${inc}")
    set(ok TRUE)
    if(inc STREQUAL "httplib.h")
      if(NOT layer IN_LIST httplib_users)
        set(ok FALSE)
      endif()
    elseif(EXISTS ${SRC}/${inc} AND NOT top STREQUAL layer AND NOT top IN_LIST below_${layer})
      set(ok FALSE)
    endif()
    if(NOT ok)
      string(APPEND bad "  ${f}: ${inc}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes against the layering:\n${bad}")
endif()
