# Writes one manual page of pomurino-batch with help2man, in one language:
#   cmake -DPROGRAM=... -DSOURCE=batch_options.cpp -DHELP2MAN=... -DGETTEXT=... -DGZIP=...
#         -DLOCALE=ja_JP.UTF-8 -DLANGUAGE=ja -DLOCALEDIR=<build>/locale
#         -DLOCPATH=<build>/locale-data -DINCLUDE=... -DWORDS=... -DOUTPUT=.../pomurino-batch.1
#         -P manual.cmake

# The NAME line is the one text of the manual the program never prints; it
# is kept in the source beside the others, so it is in the catalogue too.
file(STRINGS ${SOURCE} name_line REGEX "kManualName = N_\\(\".*\"\\)")
string(REGEX REPLACE ".*N_\\(\"(.*)\"\\).*" "\\1" name "${name_line}")
if(name STREQUAL "")
  message(FATAL_ERROR "${SOURCE} has no kManualName")
endif()

set(ENV{POMURINO_LOCALEDIR} ${LOCALEDIR})
set(ENV{TEXTDOMAINDIR} ${LOCALEDIR})
if(NOT LANGUAGE STREQUAL "en")
  set(ENV{LOCPATH} ${LOCPATH})
  execute_process(
    COMMAND env -u LANGUAGE LC_ALL=${LOCALE} ${GETTEXT} -d pomurino-batch ${name}
    OUTPUT_VARIABLE name COMMAND_ERROR_IS_FATAL ANY)
endif()

# help2man has no heading of its own for the exit status; it makes a section
# of a line "*Heading*". The help stays plain text for the terminal, and the
# manual reads it through a filter that marks that one heading.
set(exit_heading "Exit status:")
if(NOT LANGUAGE STREQUAL "en")
  execute_process(
    COMMAND env -u LANGUAGE LC_ALL=${LOCALE} ${GETTEXT} -d pomurino-batch ${exit_heading}
    OUTPUT_VARIABLE exit_heading COMMAND_ERROR_IS_FATAL ANY)
endif()
string(REGEX REPLACE ":$" "" exit_section "${exit_heading}")

# The files help2man works from stay in WORK, out of the manual folder man
# reads.
get_filename_component(folder ${OUTPUT} DIRECTORY)
get_filename_component(page ${OUTPUT} NAME)
file(MAKE_DIRECTORY ${folder} ${WORK})
set(filter ${WORK}/${page}.help)
file(WRITE ${filter} "#!/bin/sh\n\"${PROGRAM}\" \"$@\" | sed 's/^${exit_heading}$/*${exit_section}*/'\n")
file(CHMOD ${filter} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# The NAME line goes through the include file (its @NAME@): help2man takes
# text from there in its locale's encoding, but passes --name on as bytes.
file(READ ${INCLUDE} extra)
string(REPLACE "@NAME@" "${name}" extra "${extra}")
set(include ${WORK}/${page}.h2m)
file(WRITE ${include} "${extra}")
execute_process(
  # help2man reads --name in the encoding of its own locale.
  COMMAND env LC_ALL=${LOCALE} ${HELP2MAN} --no-info --locale=${LOCALE} --include=${include}
          --output=${OUTPUT} ${filter}
  COMMAND_ERROR_IS_FATAL ANY)
# A terminal without Japanese (LANG=C, groff's ascii device) would drop the
# Japanese words of the English page with a warning each; there they are
# written in Latin letters instead (WORDS), and a word missing from that
# table stops the build. The Japanese page, which is Japanese throughout,
# says there in English where to read it and where the English page is.
file(READ ${OUTPUT} page)
string(FIND "${page}" "\n.TH " th)
if(th LESS 0)
  message(FATAL_ERROR "${OUTPUT} has no .TH line")
endif()
math(EXPR th "${th} + 1")
string(SUBSTRING "${page}" 0 ${th} head)
string(SUBSTRING "${page}" ${th} -1 body)
string(FIND "${body}" "\n" end_of_th)
math(EXPR end_of_th "${end_of_th} + 1")
string(SUBSTRING "${body}" 0 ${end_of_th} th_line)
string(SUBSTRING "${body}" ${end_of_th} -1 body)
if(LANGUAGE STREQUAL "en")
  file(STRINGS ${WORDS} rows ENCODING UTF-8 REGEX "^[^#]")
  set(definitions ".\\\" Japanese words, in Latin letters on a device without Japanese.\n")
  set(number 0)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^\t]+)\t(.+)$")
      message(FATAL_ERROR "${WORDS}: '${row}' is not a word, a tab and its letters")
    endif()
    math(EXPR number "${number} + 1")
    string(REPLACE "${CMAKE_MATCH_1}" "\\*[ja${number}]" body "${body}")
    string(APPEND definitions ".ie '\\*[.T]'utf8' .ds ja${number} ${CMAKE_MATCH_1}\n"
           ".el .ds ja${number} ${CMAKE_MATCH_2}\n")
  endforeach()
  string(REGEX REPLACE "[\t\n -~]" "" left "${body}")
  if(NOT left STREQUAL "")
    message(FATAL_ERROR "The English manual has Japanese words that ${WORDS} lacks: ${left}")
  endif()
  set(page "${head}${th_line}${definitions}${body}")
else()
  string(CONCAT page "${head}.if !'\\*[.T]'utf8' \\{\\\n"
           ".TH POMURINO-BATCH 1\n"
           ".SH DESCRIPTION\n"
           "This manual page is written in Japanese, which this terminal cannot show:\n"
           "read it in a UTF-8 locale such as ja_JP.UTF-8.\n"
           "The English page: LANG=C man pomurino-batch\n"
           ".ex\n"
           ".\\}\n"
           # Japanese has no spaces to widen: its lines are set flush left.
           "${th_line}.ad l\n${body}")
endif()
file(WRITE ${OUTPUT} "${page}")
# -n leaves the time stamp out, so the same page always packs the same.
execute_process(COMMAND ${GZIP} -9nf ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
