# The JUCE settings that every JUCE build of ours shares (the plug-in and the test runtime): no
# web browser, no network, no splash screen or usage reporting, and JUCE's recommended flags.
add_library(qv_juce_settings INTERFACE)
target_compile_definitions(qv_juce_settings INTERFACE
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0)
target_link_libraries(qv_juce_settings INTERFACE juce::juce_recommended_config_flags)
