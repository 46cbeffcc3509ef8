# cmake -DSRC=<src dir> -P check_layout.cmake: the back end's floors.
#
# Each folder of src/ stands on a floor; a file includes headers of its own
# folder and of folders on lower floors only, never of a floor above it. The
# services share a floor and include one another only where named below.
# Venues are the exchange layer's business: outside src/exchange/ no file
# includes a provider header or compares a venue's name.
cmake_policy(SET CMP0057 NEW)
set(_floors
  "platform"
  "signal"
  "risk"
  "membership"
  "pine"
  "store"
  "market"
  "vault"
  "exchange"
  "bot"
  "app|assistant|link|riskview|telegram|tvlink"
  "lib")
# Sideways includes between folders of one floor: "from>to".
set(_sideways
  "assistant>app"
  "telegram>tvlink")
set(_venues "binance|bybit|okx|bitget|gate|bingx|woo|deribit")

set(_floor_of "")
set(_n 0)
foreach(_floor ${_floors})
  string(REPLACE "|" ";" _members "${_floor}")
  foreach(_m ${_members})
    set(_floor_${_m} ${_n})
  endforeach()
  math(EXPR _n "${_n} + 1")
endforeach()

file(GLOB_RECURSE _files ${SRC}/*.h ${SRC}/*.cpp)
set(_bad "")
foreach(_f ${_files})
  file(RELATIVE_PATH _rel ${SRC} ${_f})
  if(_rel MATCHES "node_modules")
    continue()
  endif()
  string(REGEX REPLACE "/.*" "" _from "${_rel}")
  if(NOT DEFINED _floor_${_from})
    list(APPEND _bad "${_rel}: the folder ${_from}/ stands on no floor")
    continue()
  endif()
  file(STRINGS ${_f} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line ${_includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _inc "${_line}")
    if(NOT _inc MATCHES "/")
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" _to "${_inc}")
    # Headers outside src/ (the desk-link libraries, generated files).
    if(NOT DEFINED _floor_${_to} OR _to STREQUAL _from)
      continue()
    endif()
    if(_floor_${_to} GREATER _floor_${_from})
      list(APPEND _bad "${_rel} includes ${_inc} (${_to}/ stands above ${_from}/)")
    elseif(_floor_${_to} EQUAL _floor_${_from} AND NOT "${_from}>${_to}" IN_LIST _sideways)
      list(APPEND _bad "${_rel} includes ${_inc} (${_from}/ and ${_to}/ share a floor)")
    endif()
    if(_inc MATCHES "^exchange/providers/" AND NOT _from STREQUAL "exchange")
      list(APPEND _bad "${_rel} includes ${_inc} (providers are reached through exchange/)")
    endif()
  endforeach()
  if(NOT _from STREQUAL "exchange")
    file(STRINGS ${_f} _compares REGEX
      "[=!]=[ \t]*\"(${_venues})\"|\"(${_venues})\"[ \t]*[=!]=")
    foreach(_line ${_compares})
      string(STRIP "${_line}" _line)
      list(APPEND _bad "${_rel} compares a venue name: ${_line} (ask exchange/ what it can do)")
    endforeach()
  endif()
endforeach()
if(_bad)
  list(JOIN _bad "\n  " _text)
  message(FATAL_ERROR "include rules broken:\n  ${_text}")
endif()
