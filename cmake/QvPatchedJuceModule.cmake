# A JUCE module, as Debian ships it, with patches of ours. The files a patch changes (and the
# module's translation unit that includes them) are copied into the build tree and patched; every
# other entry of the module folder is a symbolic link to Debian's, so each shared header is one file
# to the compiler (two copies would be included twice). The module's target is then pointed at the
# copy. JUCE itself stays Debian's. A patch that no longer applies exactly (a new JUCE) stops the
# configure step; a change of a copied Debian file or of a patch configures again.
#
#   qv_patch_juce_module(MODULE <folder> TARGET <target> COPY <paths...> PATCHES <files...>)
#
# COPY names the copied entries relative to the module folder (a file or a whole folder; the
# folders on the way to a copied entry become real folders whose other entries are links).
function(qv_patch_juce_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "MODULE;TARGET" "COPY;PATCHES")
  set(original "${JUCE_MODULES_DIR}/${arg_MODULE}")
  set(staging "${CMAKE_BINARY_DIR}/juce_patched_staging/${arg_MODULE}")
  set(patched "${CMAKE_BINARY_DIR}/juce_patched/${arg_MODULE}")

  foreach(entry IN LISTS arg_COPY)
    if(NOT EXISTS "${original}/${entry}")
      message(FATAL_ERROR "JUCE's ${arg_MODULE} has no ${entry} at ${original}: cannot patch it")
    endif()
  endforeach()
  find_program(QV_PATCH_PROGRAM patch REQUIRED)

  file(REMOVE_RECURSE "${staging}")
  foreach(entry IN LISTS arg_COPY)
    get_filename_component(parent "${staging}/${entry}" DIRECTORY)
    file(COPY "${original}/${entry}" DESTINATION "${parent}")
    # The copies are made again when Debian's files change (a JUCE update), not only the patches.
    if(IS_DIRECTORY "${original}/${entry}")
      file(GLOB_RECURSE copied LIST_DIRECTORIES false "${original}/${entry}/*")
    else()
      set(copied "${original}/${entry}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${copied})
  endforeach()
  foreach(patch_file IN LISTS arg_PATCHES)
    # Debian's JUCE sources have CRLF line ends; the patches keep them. No fuzz: a patch whose
    # context no longer matches Debian's file exactly (a new JUCE) stops here instead of landing
    # somewhere near.
    execute_process(
      COMMAND "${QV_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -i "${patch_file}"
      WORKING_DIRECTORY "${staging}"
      RESULT_VARIABLE result
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
  endforeach()

  # The folders on the way to a copied entry are real folders here.
  set(folders "")
  foreach(entry IN LISTS arg_COPY)
    get_filename_component(folder "${entry}" DIRECTORY)
    while(NOT folder STREQUAL "")
      list(APPEND folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  # A build folder configured with other entries copied may hold a link where a copy goes now:
  # writing through it would change Debian's file.
  foreach(entry IN LISTS folders arg_COPY)
    if(IS_SYMLINK "${patched}/${entry}")
      file(REMOVE "${patched}/${entry}")
    endif()
  endforeach()

  # Only files whose content changed are rewritten, so a new configure run rebuilds nothing.
  file(GLOB_RECURSE staged RELATIVE "${staging}" "${staging}/*")
  foreach(file IN LISTS staged)
    configure_file("${staging}/${file}" "${patched}/${file}" COPYONLY)
  endforeach()

  # Links for everything else: an entry is linked unless it is copied or holds a copied entry.
  set(pending ".")
  while(pending)
    list(POP_FRONT pending folder)
    file(GLOB entries RELATIVE "${original}/${folder}" "${original}/${folder}/*")
    foreach(name IN LISTS entries)
      if(folder STREQUAL ".")
        set(entry "${name}")
      else()
        set(entry "${folder}/${name}")
      endif()
      if(entry IN_LIST folders)
        list(APPEND pending "${entry}")
      elseif(NOT entry IN_LIST arg_COPY AND NOT IS_SYMLINK "${patched}/${entry}")
        file(REMOVE_RECURSE "${patched}/${entry}")
        file(CREATE_LINK "${original}/${entry}" "${patched}/${entry}" SYMBOLIC)
      endif()
    endforeach()
  endwhile()

  get_target_property(sources ${arg_TARGET} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${original}/" "${patched}/" OUTPUT_VARIABLE redirected)
  if(redirected STREQUAL sources)
    message(FATAL_ERROR "${arg_TARGET} does not build from ${original}: cannot patch it")
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES INTERFACE_SOURCES "${redirected}")
endfunction()
