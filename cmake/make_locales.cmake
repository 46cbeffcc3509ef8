# cmake -DOUT=<dir> -P make_locales.cmake: the UTF-8 locales that write a
# decimal comma (German, and Turkish with its dotless "I"), made with
# localedef into OUT for LOCPATH. Each is made once, under a temporary name
# first, so a half-made locale is never found.
find_program(LOCALEDEF localedef)
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef not found: install Debian's locales package (scripts/setup)")
endif()
file(MAKE_DIRECTORY ${OUT})
foreach(_name de_DE tr_TR)
  set(_dir ${OUT}/${_name}.UTF-8)
  if(EXISTS ${_dir}/LC_NUMERIC)
    continue()
  endif()
  file(REMOVE_RECURSE ${_dir}.part)
  execute_process(COMMAND ${LOCALEDEF} -i ${_name} -f UTF-8 ${_dir}.part
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_dir}.part/LC_NUMERIC)
    message(FATAL_ERROR "localedef ${_name}.UTF-8 failed (${_rc}): ${_out}")
  endif()
  file(REMOVE_RECURSE ${_dir})
  file(RENAME ${_dir}.part ${_dir})
endforeach()
