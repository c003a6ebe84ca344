# qv_add_module_resource(<target> <TYPE> <id> <file>)
#
# Compiles <file> (bytes as they stand, with the assembler's .incbin) into <target> as the module
# resource <TYPE>/<id>, found at run time with qv::findModuleResource(TYPE, id). <TYPE> is 1 to 15
# characters of [A-Za-z0-9_]; <id> is an integer. <file> may be the output of a custom command
# in the calling directory: the blob is rebuilt and re-embedded when it changes.
#
# For a static library the blob travels to whatever links the library (module, test program), so
# it is always linked in whole; for a module or program it is linked in directly. Use the keyword
# form of target_link_libraries on <target> (this function does).


function(qv_add_module_resource target type id file)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "qv_add_module_resource: no target '${target}'")
  endif()
  if(NOT type MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "qv_add_module_resource: type '${type}' is not [A-Za-z0-9_]+")
  endif()
  string(LENGTH "${type}" type_length)
  if(type_length GREATER 15)
    message(FATAL_ERROR "qv_add_module_resource: type '${type}' is longer than 15 characters")
  endif()
  if(NOT id MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "qv_add_module_resource: id '${id}' is not an integer")
  endif()
  get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")

  string(MAKE_C_IDENTIFIER "qvres_${target}_${type}_${id}" name)
  set(QV_RESOURCE_FILE "${file}")
  set(QV_RESOURCE_TYPE "${type}")
  set(QV_RESOURCE_ID "${id}")
  math(EXPR QV_RESOURCE_TYPE_PAD "16 - ${type_length}")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/module_resources/${name}.cpp")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ModuleResource.cpp.in" "${generated}" @ONLY)
  set_source_files_properties("${generated}" PROPERTIES OBJECT_DEPENDS "${file}")

  add_library(${name} OBJECT "${generated}")
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY" OR kind STREQUAL "OBJECT_LIBRARY"
     OR kind STREQUAL "INTERFACE_LIBRARY")
    # Objects reach consumers only as link items: a section nobody references would otherwise
    # stay behind in the archive.
    target_link_libraries(${target} INTERFACE ${name} $<TARGET_OBJECTS:${name}>)
  else()
    target_link_libraries(${target} PRIVATE ${name})
  endif()
endfunction()
