# Build step: writes a gzipped manual page from a built program's own --help
# and --version with help2man, so the page never says other than the program.
# INCLUDE adds hand-written sections (files, see also); with SUBCOMMANDS on,
# every command that the program's --help lists gets its own --help under
# COMMANDS, as brivan-cli prints its options per command. Run with
#   cmake -DHELP2MAN=<help2man> -DPROGRAM=<program, named as the page> [-DNAME=<one line>]
#         -DINCLUDE=<file.h2m> [-DSUBCOMMANDS=ON] -DOUT=<page.1.gz> -P make_man_page.cmake
# Without NAME the include file's [NAME] section names the page.
get_filename_component(_work "${OUT}" DIRECTORY)
get_filename_component(_page "${OUT}" NAME_WLE)  # brivan.1
set(_include "${_work}/${_page}.h2m")
file(READ "${INCLUDE}" _sections)

if(SUBCOMMANDS)
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed (${_rc})")
  endif()
  get_filename_component(_name "${PROGRAM}" NAME)
  string(APPEND _sections "\n[COMMANDS]\n")
  string(REGEX MATCHALL "\n  [a-z][a-z-]*  " _rows "${_help}")
  foreach(_row IN LISTS _rows)
    string(STRIP "${_row}" _command)
    execute_process(COMMAND "${PROGRAM}" ${_command} --help OUTPUT_VARIABLE _text RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${_command} --help failed (${_rc})")
    endif()
    # Shown as printed: roff's escape, its minus sign and a line's leading
    # control character are written so that groff keeps them as text.
    string(REPLACE "\\" "\\e" _text "${_text}")
    string(REPLACE "-" "\\-" _text "${_text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" _text "${_text}")
    string(APPEND _sections ".SS \"${_name} ${_command}\"\n.nf\n${_text}.fi\n")
  endforeach()
endif()
file(WRITE "${_include}" "${_sections}")

set(_name_option)
if(DEFINED NAME)
  set(_name_option "--name=${NAME}")
endif()
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --section=1 ${_name_option} "--include=${_include}"
          "--output=${_work}/${_page}" "${PROGRAM}"
  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "help2man could not write ${_page} from ${PROGRAM}: ${_err}")
endif()
# -n: no name or time stamp in the archive, so the same page packs the same.
execute_process(COMMAND gzip -9nf "${_work}/${_page}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_work}/${_page}")
endif()
