# Strips a Windows program and signs it with osslsigncode (Authenticode,
# SHA-256): cmake -DINPUT=built.exe -DOUTPUT=shipped.exe -DSTRIP=strip
#     [-DOSSLSIGNCODE=osslsigncode -DCERT=cert.pem -DKEY=key.pem
#      -DDESCRIPTION=text -DTIMESTAMP_URL=url] -P sign_windows.cmake
# Without CERT the stripped copy stays unsigned, with a warning.
set(stripped "${OUTPUT}.unsigned")
execute_process(COMMAND ${STRIP} --strip-all -o ${stripped} ${INPUT} COMMAND_ERROR_IS_FATAL ANY)
if(NOT CERT)
    file(RENAME ${stripped} ${OUTPUT})
    message(WARNING "${OUTPUT} is not signed (no TIDEWELL_SIGN_CERT)")
    return()
endif()
set(options -certs ${CERT} -key ${KEY} -h sha256)
if(DESCRIPTION)
    list(APPEND options -n ${DESCRIPTION})
endif()
if(TIMESTAMP_URL)
    list(APPEND options -ts ${TIMESTAMP_URL})
endif()
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${OSSLSIGNCODE} sign ${options} -in ${stripped} -out ${OUTPUT}
                RESULT_VARIABLE failed)
file(REMOVE ${stripped})
if(failed)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "osslsigncode could not sign ${OUTPUT}")
endif()
message(STATUS "signed ${OUTPUT}")
