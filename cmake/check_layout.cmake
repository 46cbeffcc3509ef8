# cmake -DSRC=<src dir> -P check_layout.cmake: the back end's floors.
#
# Each folder of src/ stands on a floor; a file includes headers of its own
# folder and of folders on lower floors only, never of a floor above it. The
# services share a floor and include one another only where named below.
# Inside bot/ the same holds for its folders (see the bot floors below).
# A header of src/ is included in quotes by its path from src/: an include
# in angle brackets or by a path from the file's own folder is refused, and
# the floors hold for it all the same. A header is named by a plain path:
# one with a "." or ".." segment, or named through a macro, is refused, and
# one with dot segments is followed where the compiler would find it. Every
# C and C++ file ending counts.
# No units (a header and its source file) include one another, directly or
# round a circle, but inside the folders named below.
# Venues are the exchange layer's business: outside src/exchange/ no file
# includes a provider header or compares a venue's name. A venue name may be
# handed on (a default, an argument); asking which venue it is, by ==, !=,
# compare, starts_with, ends_with, find and the like (C's and GLib's calls
# and the standard's equal among them), with the name at any depth of the
# call's arguments or asking itself ("okx"sv.compare(v)), in any letter case
# or through a named constant, is asked of exchange/ instead.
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

# bot/'s floors: the bot model is the ground the two rooms share; the
# signal bots and the strategy bots are rooms over it, each with its floors
# from the bottom up. A folder includes the ground and lower floors of its
# own room; the rooms meet only through the crossings named here, one
# file's include of one header each: "file>header".
set(_bot_ground "model")
set(_bot_rooms "signal" "strategy")
set(_bot_room_signal "manager" "engine" "pinebot")
set(_bot_room_strategy "strategy" "strategy_live")
set(_bot_crossings
  # The backtests reach the product web service through the engine's session.
  "bot/strategy/backtest_commands.h>bot/engine/service.h"
  # One set of live terms for both kinds of bot.
  "bot/strategy_live/golive.h>bot/manager/live_terms.h")

# Folders whose units still include one another round a circle, left as
# they are for now; a circle anywhere else is refused.
set(_circles_left "bot/engine" "telegram" "lib")

# Venue names as a comparison might spell them, letter case aside; "_"
# stands for an optional blank, dot, hyphen or underscore.
set(_venues binance binance_usdm binance_coinm bybit okx okex bitget gate gate_io bingx woo woo_x
            deribit)
# Calls that ask whether a text is, holds, starts or ends with another.
set(_asks compare starts_with ends_with find rfind contains count equals iequals istarts_with
          iends_with strcmp strncmp strcasecmp strncasecmp strstr memcmp equal g_strcmp0
          g_ascii_strcasecmp g_ascii_strncasecmp g_str_equal g_str_has_prefix g_str_has_suffix
          g_strstr_len g_strrstr)
# C and C++ file endings, in lower case.
set(_endings c cc cp cpp cxx c++ cppm ccm cxxm c++m ixx mpp h hh hp hpp hxx h++ ipp inc inl tcc
             tpp txx mm)

set(_n 0)
foreach(_floor ${_floors})
  string(REPLACE "|" ";" _members "${_floor}")
  foreach(_m ${_members})
    set(_floor_${_m} ${_n})
  endforeach()
  math(EXPR _n "${_n} + 1")
endforeach()
foreach(_room ${_bot_rooms})
  set(_n 0)
  foreach(_m ${_bot_room_${_room}})
    set(_bot_room_of_${_m} ${_room})
    set(_bot_floor_of_${_m} ${_n})
    math(EXPR _n "${_n} + 1")
  endforeach()
endforeach()

# A venue name as a literal, in any letter case.
set(_alts "")
foreach(_v ${_venues})
  string(LENGTH "${_v}" _len)
  math(EXPR _last "${_len} - 1")
  set(_p "")
  foreach(_i RANGE ${_last})
    string(SUBSTRING "${_v}" ${_i} 1 _c)
    if(_c STREQUAL "_")
      string(APPEND _p "[ ._-]?")
    else()
      string(TOUPPER "${_c}" _u)
      string(APPEND _p "[${_c}${_u}]")
    endif()
  endforeach()
  list(APPEND _alts "${_p}")
endforeach()
list(JOIN _alts "|" _venue)
set(_ws "[ \t\r\n]*")
# Any encoding prefix (u8, u, U, L) before it.
set(_lit "[uUL]?8?\"[ \t]*(${_venue})[ \t]*\"s?v?")
list(JOIN _asks "|" _ask_names)
set(_ask "(^|[^A-Za-z0-9_])(${_ask_names})${_ws}\\(")
# The arguments of a call before the one of interest, calls among them
# nested four deep (each depth costs the expressions a group, and they may
# hold nine).
set(_nested "\\([^();]*\\)")
foreach(_depth RANGE 2 5)
  set(_nested "\\(([^();]|${_nested})*\\)")
endforeach()
set(_args "([^();]|${_nested})*")
# The same, at any depth of the call: a "(" that opens a call inside it
# (a string made of the literal, say) may stay open.
set(_args_deep "([^();]|${_nested}|\\()*")
# A literal made a string first.
set(_string "(std::)?string(_view)?${_ws}[({]${_ws}")
# Regular expressions that hold a ";" are kept one to a variable: a list
# would split them there.
set(_lit_eq "[=!]=${_ws}(${_string})?${_lit}")
set(_lit_first "${_lit}${_ws}[=!]=")
set(_lit_made "${_string}${_lit}${_ws}[)}]${_ws}[=!]=")
set(_lit_asked "${_ask}${_args_deep}${_lit}")
# A literal, or a string made of one, that asks of another text.
set(_lit_asks "(${_string}${_lit}${_ws}[)}]|${_lit})${_ws}\\.${_ws}(${_ask_names})${_ws}\\(")
# A named constant whose value is a venue name (or a list holding one).
# The const may stand before its type or after it, the name a reference.
set(_const_set "(^|[;{}\n])[ \t]*([A-Za-z_:<>]+[ \t]+)*const(expr)?[ \t\r\n&*]([^;=(){}]*[^A-Za-z0-9_:])?[A-Za-z_][A-Za-z0-9_]*${_ws}(\\[[^];]*\\]${_ws})?=?[{( \t\r\n]*([uUL]?8?\"[^\";\n]*\"s?v?${_ws},${_ws})*${_lit}")
set(_const_define "#[ \t]*define[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]+${_lit}")
list(JOIN _endings "|" _ending)
string(REPLACE "+" "\\+" _ending "${_ending}")
set(_ending "\\.(${_ending})$")
set(_source_ending "\\.(c|cc|cp|cpp|cxx|c\\+\\+|mm)$")

# Every match of `_form` in `_text`, its blanks squeezed, appended to `_out`.
function(_matches _form _text _out)
  set(_found ${${_out}})
  set(_rest "${_text}")
  while(1)
    string(REGEX MATCH "${_form}" _hit "${_rest}")
    if(_hit STREQUAL "")
      break()
    endif()
    string(FIND "${_rest}" "${_hit}" _at)
    string(LENGTH "${_hit}" _len)
    math(EXPR _at "${_at} + ${_len}")
    string(SUBSTRING "${_rest}" ${_at} -1 _rest)
    string(REGEX REPLACE "[ \t\r\n]+" " " _hit "${_hit}")
    string(REGEX REPLACE "^[^A-Za-z0-9_\"=!]+" "" _hit "${_hit}")
    string(REGEX REPLACE "[^A-Za-z0-9_\"=!(]+$" "" _hit "${_hit}")
    list(APPEND _found "${_hit}")
  endwhile()
  set(${_out} ${_found} PARENT_SCOPE)
endfunction()

# The names a text gives to venue names.
function(_venue_constants _text _out)
  set(_hits "")
  _matches("${_const_set}" "${_text}" _hits)
  _matches("${_const_define}" "${_text}" _hits)
  set(_names "")
  foreach(_hit ${_hits})
    if(_hit MATCHES "^define ")
      string(REGEX REPLACE "^define ([A-Za-z_][A-Za-z0-9_]*).*" "\\1" _name "${_hit}")
    else()
      string(REGEX MATCH "^[^=({]*" _head "${_hit}")
      string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]* ?(\\[[^]]*\\] ?)?$" _name "${_head}")
      string(REGEX MATCH "^[A-Za-z_][A-Za-z0-9_]*" _name "${_name}")
    endif()
    list(APPEND _names ${_name})
  endforeach()
  set(${_out} ${_names} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _all LIST_DIRECTORIES false ${SRC}/*)
set(_files "")
foreach(_f ${_all})
  file(RELATIVE_PATH _rel ${SRC} ${_f})
  string(TOLOWER "${_rel}" _lower)
  if(_rel MATCHES "(^|/)node_modules/" OR NOT _lower MATCHES "${_ending}")
    continue()
  endif()
  list(APPEND _files ${_f})
endforeach()

# Constants named in headers count everywhere, those of a source file there.
set(_shared_constants "")
foreach(_f ${_files})
  string(TOLOWER "${_f}" _lower)
  if(NOT _lower MATCHES "${_source_ending}")
    file(READ ${_f} _text)
    _venue_constants("${_text}" _names)
    list(APPEND _shared_constants ${_names})
  endif()
endforeach()
list(REMOVE_DUPLICATES _shared_constants)

set(_bad "")
set(_units "")
foreach(_f ${_files})
  file(RELATIVE_PATH _rel ${SRC} ${_f})
  get_filename_component(_dir ${_f} DIRECTORY)
  string(REGEX REPLACE "/.*" "" _from "${_rel}")
  if(NOT DEFINED _floor_${_from})
    list(APPEND _bad "${_rel}: the folder ${_from}/ stands on no floor")
    continue()
  endif()
  set(_bot_from "")
  if(_from STREQUAL "bot")
    string(REGEX REPLACE "^bot/([^/]*).*" "\\1" _bot_from "${_rel}")
    if(NOT _rel MATCHES "^bot/[^/]+/"
       OR (NOT _bot_from STREQUAL _bot_ground AND NOT DEFINED _bot_room_of_${_bot_from}))
      list(APPEND _bad "${_rel}: stands in no room of bot/")
      set(_bot_from "")
    endif()
  endif()
  file(READ ${_f} _text)
  string(REGEX REPLACE "\\.[^./]*$" "" _unit "${_rel}")
  list(APPEND _units "${_unit}")

  # Every include, whatever follows it: one that names no header in quotes
  # or angle brackets (a macro, a comment first) is refused.
  string(REGEX MATCHALL
         "(^|\n)[ \t]*#[ \t]*(include_next|include|import)([ \t]*[<\"][^>\"\n]*[>\"]|[^A-Za-z0-9_\n][^\n;]*)"
         _includes "${_text}")
  set(_dots "(^|/)\\.\\.?(/|$)")
  foreach(_line ${_includes})
    if(NOT _line MATCHES "#[ \t]*[a-z_]+[ \t]*[<\"][^>\"\n]*[>\"]$")
      string(REGEX REPLACE "^[^#]*#[ \t]*[a-z_]+[ \t]*" "" _named "${_line}")
      string(STRIP "${_named}" _named)
      list(APPEND _bad "${_rel} includes ${_named}: a header is named in quotes, not through a macro")
      continue()
    endif()
    string(REGEX REPLACE ".*#[ \t]*[a-z_]+[ \t]*([<\"])([^>\"\n]*)[>\"]$" "\\1" _quote "${_line}")
    string(REGEX REPLACE ".*#[ \t]*[a-z_]+[ \t]*([<\"])([^>\"\n]*)[>\"]$" "\\2" _inc "${_line}")
    set(_target "")
    if(_quote STREQUAL "<" AND _inc MATCHES "${_dots}")
      # Found from src/ on the include path, as the compiler would.
      list(APPEND _bad "${_rel} includes <${_inc}>: a header is named without . or .. segments")
      get_filename_component(_abs "${_inc}" ABSOLUTE BASE_DIR ${SRC})
      file(RELATIVE_PATH _target ${SRC} ${_abs})
      if(_target MATCHES "^\\.\\./" OR NOT EXISTS ${SRC}/${_target})
        set(_target "")
      endif()
    elseif(_quote STREQUAL "<")
      if(EXISTS ${SRC}/${_inc})
        list(APPEND _bad "${_rel} includes <${_inc}>: a header of src/ is included in quotes")
        set(_target "${_inc}")
      endif()
    elseif(_inc MATCHES "${_dots}" OR (NOT EXISTS ${SRC}/${_inc} AND EXISTS ${_dir}/${_inc}))
      list(APPEND _bad
           "${_rel} includes \"${_inc}\": a header of src/ is included by its path from src/")
      # From the file's own folder where it is there, else from src/.
      set(_base ${SRC})
      if(EXISTS ${_dir}/${_inc})
        set(_base ${_dir})
      endif()
      get_filename_component(_abs "${_inc}" ABSOLUTE BASE_DIR ${_base})
      file(RELATIVE_PATH _target ${SRC} ${_abs})
      if(_target MATCHES "^\\.\\./")
        set(_target "")
      endif()
    elseif(EXISTS ${SRC}/${_inc})
      set(_target "${_inc}")
    endif()
    if(_target)
      string(REGEX REPLACE "\\.[^./]*$" "" _to_unit "${_target}")
      if(NOT _to_unit STREQUAL _unit)
        list(APPEND "_out_${_unit}" "${_to_unit}")
      endif()
    endif()
    # Headers outside src/ (the desk-link libraries, generated files).
    if(NOT _target MATCHES "/")
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" _to "${_target}")
    if(NOT DEFINED _floor_${_to})
      continue()
    endif()
    if(_floor_${_to} GREATER _floor_${_from})
      list(APPEND _bad "${_rel} includes ${_target} (${_to}/ stands above ${_from}/)")
    elseif(_floor_${_to} EQUAL _floor_${_from} AND NOT _to STREQUAL _from
           AND NOT "${_from}>${_to}" IN_LIST _sideways)
      list(APPEND _bad "${_rel} includes ${_target} (${_from}/ and ${_to}/ share a floor)")
    endif()
    if(_target MATCHES "^exchange/providers/" AND NOT _from STREQUAL "exchange")
      list(APPEND _bad "${_rel} includes ${_target} (providers are reached through exchange/)")
    endif()
    if(_bot_from AND _target MATCHES "^bot/[^/]+/")
      string(REGEX REPLACE "^bot/([^/]*).*" "\\1" _bot_to "${_target}")
      if(_bot_to STREQUAL _bot_from OR _bot_to STREQUAL _bot_ground
         OR NOT DEFINED _bot_room_of_${_bot_to})
        # Its own folder, the ground, or a folder the check refuses itself.
      elseif(_bot_from STREQUAL _bot_ground)
        list(APPEND _bad "${_rel} includes ${_target} (bot/${_bot_ground}/ is the ground of bot/)")
      elseif(NOT _bot_room_of_${_bot_to} STREQUAL _bot_room_of_${_bot_from})
        if(NOT "${_rel}>${_target}" IN_LIST _bot_crossings)
          list(APPEND _bad "${_rel} includes ${_target} (the ${_bot_room_of_${_bot_from}} and \
${_bot_room_of_${_bot_to}} rooms of bot/ meet at bot/${_bot_ground}/ only)")
        endif()
      elseif(_bot_floor_of_${_bot_to} GREATER _bot_floor_of_${_bot_from})
        list(APPEND _bad "${_rel} includes ${_target} (bot/${_bot_to}/ stands above bot/${_bot_from}/)")
      endif()
    endif()
  endforeach()

  if(NOT _from STREQUAL "exchange")
    set(_compares "")
    foreach(_form "${_lit_eq}" "${_lit_first}" "${_lit_made}" "${_lit_asked}" "${_lit_asks}")
      _matches("${_form}" "${_text}" _compares)
    endforeach()
    set(_constants ${_shared_constants})
    string(TOLOWER "${_f}" _lower)
    if(_lower MATCHES "${_source_ending}")
      _venue_constants("${_text}" _own)
      list(APPEND _constants ${_own})
    endif()
    set(_pre "(^|[^A-Za-z0-9_.>])")
    set(_post "([^A-Za-z0-9_]|$)")
    foreach(_name ${_constants})
      string(FIND "${_text}" "${_name}" _at)
      if(_at LESS 0)
        continue()
      endif()
      foreach(_form
          "[=!]=${_ws}([A-Za-z_][A-Za-z0-9_]*::)*${_name}${_post}"
          "${_pre}${_name}${_ws}(\\[[^];]*\\])?${_ws}[=!]="
          "${_ask}(${_args_deep}[^A-Za-z0-9_.>])?${_name}${_post}"
          "${_pre}${_name}${_ws}\\.${_ws}(${_ask_names})${_ws}\\(")
        _matches("${_form}" "${_text}" _compares)
      endforeach()
    endforeach()
    foreach(_hit ${_compares})
      list(APPEND _bad "${_rel} compares a venue name: ${_hit} (ask exchange/ what it can do)")
    endforeach()
  endif()
endforeach()

# Include circles. Peeled first: a unit that includes none of the units left,
# or that none of them includes, stands in no circle.
list(REMOVE_DUPLICATES _units)
foreach(_u ${_units})
  set("_on_${_u}" 1)
  list(REMOVE_DUPLICATES "_out_${_u}")
  foreach(_t ${_out_${_u}})
    list(APPEND "_in_${_t}" "${_u}")
  endforeach()
endforeach()
set(_left ${_units})
while(1)
  set(_kept "")
  foreach(_u ${_left})
    set(_reaches 0)
    foreach(_t ${_out_${_u}})
      if(DEFINED "_on_${_t}")
        set(_reaches 1)
        break()
      endif()
    endforeach()
    set(_reached 0)
    foreach(_t ${_in_${_u}})
      if(DEFINED "_on_${_t}")
        set(_reached 1)
        break()
      endif()
    endforeach()
    if(_reaches AND _reached)
      list(APPEND _kept "${_u}")
    else()
      unset("_on_${_u}")
    endif()
  endforeach()
  if("${_kept}" STREQUAL "${_left}")
    break()
  endif()
  set(_left ${_kept})
endwhile()
# What each unit left reaches; those that reach themselves stand in a circle
# with every unit they reach that reaches them back.
foreach(_u ${_left})
  set(_queue ${_out_${_u}})
  set("_reach_${_u}" "")
  list(LENGTH _queue _len)
  while(_len GREATER 0)
    list(POP_FRONT _queue _v)
    if(DEFINED "_on_${_v}" AND NOT "${_mark_${_v}}" STREQUAL "${_u}")
      set("_mark_${_v}" "${_u}")
      list(APPEND "_reach_${_u}" "${_v}")
      list(APPEND _queue ${_out_${_v}})
    endif()
    list(LENGTH _queue _len)
  endwhile()
endforeach()
set(_circles "")
foreach(_u ${_left})
  if(NOT _u IN_LIST "_reach_${_u}")
    continue()
  endif()
  set(_circle "${_u}")
  foreach(_v ${_reach_${_u}})
    if(NOT _v STREQUAL _u AND _u IN_LIST "_reach_${_v}")
      list(APPEND _circle "${_v}")
    endif()
  endforeach()
  list(SORT _circle)
  list(JOIN _circle ", " _key)
  if(_key IN_LIST _circles)
    continue()
  endif()
  list(APPEND _circles "${_key}")
  set(_allowed 0)
  foreach(_folder ${_circles_left})
    set(_inside 1)
    foreach(_v ${_circle})
      if(NOT _v MATCHES "^${_folder}/")
        set(_inside 0)
        break()
      endif()
    endforeach()
    if(_inside)
      set(_allowed 1)
      break()
    endif()
  endforeach()
  if(NOT _allowed)
    set(_ties "")
    foreach(_v ${_circle})
      foreach(_t ${_out_${_v}})
        if(_t IN_LIST _circle)
          list(APPEND _ties "${_v} > ${_t}")
        endif()
      endforeach()
    endforeach()
    list(JOIN _ties ", " _ties)
    list(APPEND _bad "${_key} include one another round a circle (${_ties})")
  endif()
endforeach()

if(_bad)
  list(JOIN _bad "\n  " _text)
  message(FATAL_ERROR "include rules broken:\n  ${_text}")
endif()
