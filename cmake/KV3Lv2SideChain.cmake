# Marks the LV2 plug-in's side-chain input as a side chain in the Turtle the framework writes after each
# build: its two ports get the lv2:isSideChain property and the names "Sidechain L" and "Sidechain R", and
# their port group says it is the side chain of the main input. Without this a host takes all four audio
# inputs as main inputs. Port indices, symbols and the plug-in's URI are left as written.
#
#   cmake -DTTL=<bundle>/dsp.ttl -DSIDECHAIN_GROUP=input_group_2 -DMAIN_GROUP=input_group_1 -P KV3Lv2SideChain.cmake

foreach(required TTL SIDECHAIN_GROUP MAIN_GROUP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "KV3Lv2SideChain: ${required} is not set")
  endif()
endforeach()

file(READ "${TTL}" turtle)
if(turtle MATCHES "lv2:isSideChain")
  return() # already rewritten (the framework writes the file afresh on every build)
endif()

# Replaces exactly one occurrence of a pattern; anything else means the generator's layout changed.
function(kv3_replace_once pattern replacement what)
  # counted through a marker: the matched Turtle holds semicolons, which a CMake list would split at
  string(REGEX REPLACE "${pattern}" "KV3_MATCH" marked "${turtle}")
  string(REGEX MATCHALL "KV3_MATCH" found "${marked}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "KV3Lv2SideChain: expected one ${what} in ${TTL}, found ${count}")
  endif()
  string(REGEX REPLACE "${pattern}" "${replacement}" rewritten "${turtle}")
  set(turtle "${rewritten}" PARENT_SCOPE)
endfunction()

set(designation "lv2:designation <http://lv2plug\\.in/ns/ext/port-groups#")
foreach(side left right)
  string(SUBSTRING "${side}" 0 1 letter)
  string(TOUPPER "${letter}" letter)
  kv3_replace_once(
    "lv2:name \"[^\"]*\" ;\n([ \t]*)pg:group plug:${SIDECHAIN_GROUP} ;\n([ \t]*)(${designation}${side}> ;)"
    "lv2:name \"Sidechain ${letter}\" ;\n\\1pg:group plug:${SIDECHAIN_GROUP} ;\n\\1lv2:portProperty lv2:isSideChain ;\n\\2\\3"
    "${side} side-chain port")
endforeach()

kv3_replace_once(
  "plug:${SIDECHAIN_GROUP}\n([ \t]*)a pg:InputGroup ;"
  "plug:${SIDECHAIN_GROUP}\n\\1a pg:InputGroup ;\n\\1pg:sideChainOf plug:${MAIN_GROUP} ;"
  "side-chain port group")

file(WRITE "${TTL}" "${turtle}")
