# Presets, A/B slots and the undo history: plain values and files, driven by the editor's header bar.
target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SoundSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FactoryPresets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetSession.cpp)
