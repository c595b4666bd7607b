# Build settings shared by the plug-in's feedback client and kv3-feedback-service.
# The defaults let a developer run both on one machine without configuration: the service's default key
# is this key, and a plug-in pointed at loopback reaches the service's default address.
# A release for users sets its own key here and gives the same key to the service (--key-file).
include_guard(GLOBAL)

set(KV3_FEEDBACK_SCHEME "https" CACHE STRING
  "Scheme of the feedback service the plug-in posts to (https; http only for a service on this machine)")
set(KV3_FEEDBACK_HOST "feedback.ferxaudio.com" CACHE STRING
  "Host name of the feedback service")
set(KV3_FEEDBACK_PORT "0" CACHE STRING
  "Port of the feedback service; 0 means the scheme's default port")
set(KV3_FEEDBACK_DEVELOPMENT_KEY "19d4677090388d72bd8da44b4bcbb7b276cb67b23832037d995d287b4e19e55b" CACHE INTERNAL "the key a developer build shares with its service")
set(KV3_FEEDBACK_KEY "${KV3_FEEDBACK_DEVELOPMENT_KEY}" CACHE STRING
  "64-character key that signs the service's replies (development default; shared with kv3-feedback-service)")
set(KV3_FEEDBACK_HOMEPAGE_URL "https://ferxaudio.com" CACHE STRING
  "The maker's home page, opened by the feedback dialog")
set(KV3_FEEDBACK_CHAT_URL "https://discord.gg/ferxaudio" CACHE STRING
  "Invitation to the maker's community chat, opened by the feedback dialog")

# The default port of kv3-feedback-service, where a plug-in pointed at loopback finds it.
set(KV3_FEEDBACK_SERVICE_PORT 8787)

string(LENGTH "${KV3_FEEDBACK_KEY}" kv3_key_length)
if(NOT kv3_key_length EQUAL 64 OR NOT KV3_FEEDBACK_KEY MATCHES "^[A-Za-z0-9._~+/=-]+$")
  message(FATAL_ERROR "KV3_FEEDBACK_KEY must be 64 characters from A-Z a-z 0-9 . _ ~ + / = -")
endif()
if(NOT KV3_FEEDBACK_SCHEME MATCHES "^https?$")
  message(FATAL_ERROR "KV3_FEEDBACK_SCHEME must be https or http")
endif()
if(NOT KV3_FEEDBACK_PORT MATCHES "^[0-9]+$" OR KV3_FEEDBACK_PORT GREATER 65535)
  message(FATAL_ERROR "KV3_FEEDBACK_PORT must be a port number or 0")
endif()
if(KV3_FEEDBACK_SCHEME STREQUAL "http" AND NOT KV3_FEEDBACK_HOST MATCHES "^(127\\.0\\.0\\.1|localhost|::1)$")
  message(WARNING "KV3_FEEDBACK_SCHEME=http sends feedback unencrypted to ${KV3_FEEDBACK_HOST}")
endif()

# Writes into out the bytes of text, each XOR-ed with KV3_SCRAMBLE_BYTE, as a C array initialiser
# that ends with one scrambled zero byte.
set(KV3_SCRAMBLE_BYTE 0x5C)
function(kv3_scramble out text)
  string(HEX "${text}0" hex) # the trailing "0" is replaced by the zero byte below
  string(LENGTH "${hex}" hexLength)
  math(EXPR last "${hexLength} - 2")
  set(bytes "")
  set(i 0)
  while(i LESS last)
    string(SUBSTRING "${hex}" ${i} 2 pair)
    math(EXPR byte "0x${pair} ^ ${KV3_SCRAMBLE_BYTE}" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND bytes ${byte})
    math(EXPR i "${i} + 2")
  endwhile()
  list(APPEND bytes ${KV3_SCRAMBLE_BYTE})
  list(JOIN bytes ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
