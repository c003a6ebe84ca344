# JUCE's VST3 client, as Debian ships it, with patches of ours. The client's VST3 folder and its
# one-line translation unit are copied into the build tree and patched; every other entry of the
# module folder is a symbolic link to Debian's, so each shared header is one file to the compiler
# (two copies would be included twice). JUCE's VST3 wrapper target is then pointed at the copy.
# JUCE itself stays Debian's. A patch that no longer applies (a new JUCE) stops the configure step.
function(qv_patch_juce_vst3_client)
  set(original "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
  set(staging "${CMAKE_BINARY_DIR}/juce_client_staging")
  set(patched "${CMAKE_BINARY_DIR}/juce_client/juce_audio_plugin_client")
  set(copied VST3 juce_audio_plugin_client_VST3.cpp)

  if(NOT IS_DIRECTORY "${original}/VST3")
    message(FATAL_ERROR "JUCE's VST3 client sources are not at ${original}")
  endif()
  find_program(QV_PATCH_PROGRAM patch REQUIRED)

  file(REMOVE_RECURSE "${staging}")
  file(MAKE_DIRECTORY "${staging}")
  foreach(entry IN LISTS copied)
    file(COPY "${original}/${entry}" DESTINATION "${staging}")
  endforeach()
  foreach(patch_file IN LISTS ARGN)
    # Debian's JUCE sources have CRLF line ends; the patches keep them.
    execute_process(
      COMMAND "${QV_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch -i "${patch_file}"
      WORKING_DIRECTORY "${staging}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
  endforeach()

  # Only files whose content changed are rewritten, so a new configure run rebuilds nothing.
  file(GLOB_RECURSE staged RELATIVE "${staging}" "${staging}/*")
  foreach(file IN LISTS staged)
    configure_file("${staging}/${file}" "${patched}/${file}" COPYONLY)
  endforeach()
  file(GLOB entries RELATIVE "${original}" "${original}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST copied AND NOT IS_SYMLINK "${patched}/${entry}")
      file(REMOVE_RECURSE "${patched}/${entry}")
      file(CREATE_LINK "${original}/${entry}" "${patched}/${entry}" SYMBOLIC)
    endif()
  endforeach()

  get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${original}/" "${patched}/" OUTPUT_VARIABLE redirected)
  if(redirected STREQUAL sources)
    message(FATAL_ERROR "JUCE's VST3 wrapper target does not build from ${original}: cannot patch it")
  endif()
  set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${redirected}")
endfunction()
