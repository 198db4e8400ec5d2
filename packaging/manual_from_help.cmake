# Writes a program's --help text as a compressed manual page, so the page never
# falls behind the options:
# cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... -DVERSION=... [-DMORE=sections.roff]
#       -DOUTPUT=page.1.gz -P manual_from_help.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
# roff: backslashes and hyphens escaped, no line may start a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
set(more "")
if(MORE)
    file(READ ${MORE} more)
endif()
file(WRITE ${OUTPUT}.roff ".TH \"${title}\" 1 \"\" \"${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
${more}")
execute_process(COMMAND gzip -9nc ${OUTPUT}.roff OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
