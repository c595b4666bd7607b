# The plug-in window: the editor frame, its header bar for presets, A/B and undo, and the painters of its
# background, display panel and meters.
target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Artwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BandReadout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayLayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DisplayPicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditorRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KV3AudioProcessorEditor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyScale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyStatusLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeterBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Meters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResponseCurve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowSize.cpp)
