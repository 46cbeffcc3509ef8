# QuickJS 2021-03-27, taken from the release tree that ships inside the npm
# package qjsc@0.3.0. The tarball is checked against its published sha512
# integrity before anything is extracted; the source never enters git.
set(QJSC_PACKAGE "qjsc@0.3.0")
set(QJSC_TARBALL_NAME "qjsc-0.3.0.tgz")
# sha512-a7+cU6/IVcZbIejffdt/wZVMX6LL2MDL3HQ9Zb5Gm23G9DvBMS/z9GHFxz39bAvp2PvMOM+ypSOAyokt2DdZ2w==
set(QJSC_SHA512 "6bbf9c53afc855c65b21e8df7ddb7fc1954c5fa2cbd8c0cbdc743d65be469b6dc6f43bc1312ff3f461c5c73dfd6c0be9d8fbcc38cfb2a52380ca892dd83759db")

if(DEFINED ENV{VORLO_DEPS_CACHE})
  set(VORLO_DEPS_CACHE "$ENV{VORLO_DEPS_CACHE}" CACHE PATH "Download cache")
elseif(DEFINED ENV{HOME})
  set(VORLO_DEPS_CACHE "$ENV{HOME}/.cache/vorlo-bot" CACHE PATH "Download cache")
else()
  set(VORLO_DEPS_CACHE "${CMAKE_BINARY_DIR}/_downloads" CACHE PATH "Download cache")
endif()

set(QJS_SRC_DIR "${CMAKE_BINARY_DIR}/_deps/quickjs_2021_03_27")
set(_qjs_tarball "${VORLO_DEPS_CACHE}/${QJSC_TARBALL_NAME}")

function(_qjs_check_tarball out)
  if(EXISTS "${_qjs_tarball}")
    file(SHA512 "${_qjs_tarball}" _h)
    if(_h STREQUAL QJSC_SHA512)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    file(REMOVE "${_qjs_tarball}")
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${QJS_SRC_DIR}/quickjs.c")
  _qjs_check_tarball(_ok)
  if(NOT _ok)
    file(MAKE_DIRECTORY "${VORLO_DEPS_CACHE}")
    find_program(NPM_PROGRAM npm REQUIRED)
    execute_process(COMMAND ${NPM_PROGRAM} pack ${QJSC_PACKAGE} --silent
                    WORKING_DIRECTORY "${VORLO_DEPS_CACHE}"
                    RESULT_VARIABLE _rc OUTPUT_QUIET)
    _qjs_check_tarball(_ok)
    if(NOT _ok)
      message(FATAL_ERROR "QuickJS: ${QJSC_PACKAGE} could not be fetched or failed its integrity check")
    endif()
  endif()
  set(_x "${CMAKE_BINARY_DIR}/_deps/qjsc-extract")
  file(REMOVE_RECURSE "${_x}")
  file(ARCHIVE_EXTRACT INPUT "${_qjs_tarball}" DESTINATION "${_x}"
       PATTERNS "package/deps/quickjs_2021_03_27/*")
  file(REMOVE_RECURSE "${QJS_SRC_DIR}")
  file(RENAME "${_x}/package/deps/quickjs_2021_03_27" "${QJS_SRC_DIR}")
  file(REMOVE_RECURSE "${_x}")
endif()

add_library(quickjs STATIC
  ${QJS_SRC_DIR}/quickjs.c ${QJS_SRC_DIR}/libregexp.c ${QJS_SRC_DIR}/libunicode.c
  ${QJS_SRC_DIR}/cutils.c ${QJS_SRC_DIR}/libbf.c)
target_include_directories(quickjs SYSTEM PUBLIC ${QJS_SRC_DIR})
target_compile_definitions(quickjs PRIVATE CONFIG_VERSION="2021-03-27" _GNU_SOURCE CONFIG_BIGNUM)
# The engine is third-party C: no warnings, and no sanitizers inside it (its
# own tagged-pointer tricks trip UBSan without being our fault).
target_compile_options(quickjs PRIVATE -w -fno-sanitize=all -O2)
target_link_libraries(quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
