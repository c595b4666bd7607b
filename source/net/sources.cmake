# Feedback client: HMAC, build settings and the client thread. The endpoint, key and web addresses
# reach only FeedbackSettings.cpp, through a generated header, so changing them rebuilds one file.
include(${CMAKE_CURRENT_LIST_DIR}/FeedbackSettings.cmake)

kv3_scramble(kv3_scrambled_host "${KV3_FEEDBACK_HOST}")
kv3_scramble(kv3_scrambled_key "${KV3_FEEDBACK_KEY}")
kv3_scramble(kv3_scrambled_homepage "${KV3_FEEDBACK_HOMEPAGE_URL}")
kv3_scramble(kv3_scrambled_chat "${KV3_FEEDBACK_CHAT_URL}")
set(kv3_net_generated ${CMAKE_CURRENT_BINARY_DIR}/net/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/FeedbackBuildSettings.h.in ${kv3_net_generated}/FeedbackBuildSettings.h @ONLY)

target_sources(KV3 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HmacSha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeedbackSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonNesting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeedbackExchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeedbackClient.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FeedbackSettings.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${kv3_net_generated}
  OBJECT_DEPENDS ${kv3_net_generated}/FeedbackBuildSettings.h)
