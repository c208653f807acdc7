# sord_validate over the bundle's Turtle files together with the LV2 schemas
# Debian installs, so every class and property the bundle uses is checked.
#
# JUCE 7.0.5's LV2 wrapper writes a few statements the schemas reject; they
# are the same for every JUCE plug-in and are listed here by the property
# they concern. Any other finding fails the test.
cmake_minimum_required(VERSION 3.25)
set(known_wrapper_findings
  "http://usefulinc.com/ns/doap#maintainer"   # doap on an lv2:Plugin, not typed doap:Project
  "http://usefulinc.com/ns/doap#release"
  "http://lv2plug.in/ns/extensions/ui#noUserResize"  # listed as extension data
  "http://lv2plug.in/ns/ext/options#interface"       # listed as a feature of the UI
  ":Program"                                          # the wrapper's program-change property
  "http://lv2plug.in/ns/lv2core#enumeration")          # a port property on discrete parameters

file(GLOB bundle_files ${BUNDLE}/*.ttl)
file(GLOB_RECURSE schema_files /usr/lib/x86_64-linux-gnu/lv2/*.ttl /usr/lib/lv2/*.ttl)
if(NOT schema_files)
  message(FATAL_ERROR "no LV2 schemas found (package lv2-dev)")
endif()
execute_process(COMMAND ${SORD_VALIDATE} ${schema_files} ${bundle_files}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(report "${output}${errors}")
# One finding per "error:" paragraph.
string(REPLACE "error:" ";error:" findings "${report}")
set(unknown 0)
foreach(finding IN LISTS findings)
  if(NOT finding MATCHES "^error:")
    continue()
  endif()
  set(known FALSE)
  foreach(pattern IN LISTS known_wrapper_findings)
    string(FIND "${finding}" "${pattern}" at)
    if(at GREATER -1)
      set(known TRUE)
    endif()
  endforeach()
  if(known)
    message(STATUS "known JUCE wrapper finding: ${finding}")
  else()
    message("UNEXPECTED: ${finding}")
    math(EXPR unknown "${unknown} + 1")
  endif()
endforeach()
# Statements the schemas accept but hosts read wrongly: an IRI without a
# scheme resolves against the Turtle file (".../PM-TESK.lv2/dsp.ttl"), and an
# empty label lists a preset without a name.
foreach(file IN LISTS bundle_files)
  file(READ ${file} text)
  string(REGEX MATCHALL "foaf:(homepage|mbox) <[^>]*>" links "${text}")
  foreach(link IN LISTS links)
    if(NOT link MATCHES "<[a-z]+:[^>]+>")
      message("UNEXPECTED: relative IRI in ${file}: ${link}")
      math(EXPR unknown "${unknown} + 1")
    endif()
  endforeach()
  if(text MATCHES "rdfs:label \"\"")
    message("UNEXPECTED: empty label in ${file}")
    math(EXPR unknown "${unknown} + 1")
  endif()
endforeach()
list(LENGTH bundle_files count)
message(STATUS "validated ${count} Turtle files of ${BUNDLE} against ${BUNDLE}/../ and the LV2 schemas")
if(count LESS 3 OR unknown GREATER 0)
  message(FATAL_ERROR "sord_validate: ${unknown} unexpected findings")
endif()
