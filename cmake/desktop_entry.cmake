# Writes the desktop entry from its template: the application id, and the
# media types that LISTER (orvina_media_types) prints for MimeType.
# cmake -DTEMPLATE=… -DOUTPUT=… -DLISTER=… -DORVINA_APPLICATION_ID=… -P desktop_entry.cmake
execute_process(COMMAND ${LISTER} OUTPUT_VARIABLE ORVINA_MIME_TYPES OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0 OR ORVINA_MIME_TYPES STREQUAL "")
  message(FATAL_ERROR "the media types could not be listed")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
