# The project's warning flags, in one place. qv_warnings() puts them on a target whose sources are
# all ours; qv_warnings_on_sources() on some sources of a target that also compiles JUCE's module
# sources (the plug-in), with JUCE's headers read as system headers there.
set(QV_WARNING_FLAGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  # FST marks its undecoded names with #warning lines.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-cpp>
  $<$<CXX_COMPILER_ID:Clang>:-Wno-\#warnings>)
if(QV_WERROR)
  list(APPEND QV_WARNING_FLAGS -Werror)
endif()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE ${QV_WARNING_FLAGS})
endfunction()

function(qv_warnings_on_sources target)
  set(flags -isystem ${JUCE_MODULES_DIR}
    -isystem ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK ${QV_WARNING_FLAGS})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
