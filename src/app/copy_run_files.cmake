# Build-time copy of the files the program reads from its start directory.
# Pictures not drawn yet are skipped; a copy that matches its source is left alone.
file(MAKE_DIRECTORY ${RUN_DIR}/help)
string(REPLACE "," ";" PICTURES "${PICTURES}")
foreach(picture ${PICTURES})
  if(EXISTS ${SOURCE_DIR}/assets/${picture})
    file(COPY ${SOURCE_DIR}/assets/${picture} DESTINATION ${RUN_DIR})
  endif()
endforeach()
file(COPY ${SOURCE_DIR}/help/tonola.htm DESTINATION ${RUN_DIR}/help)
