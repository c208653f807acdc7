# SPDX-License-Identifier: GPL-3.0-or-later
# Removes what the last `cmake --install` of a build installed, as listed in
# its install_manifest.txt. The manifest names the files below the prefix
# only: give the install's DESTDIR again in the environment.
#
#   DESTDIR=... cmake -DMANIFEST=BUILD/install_manifest.txt -P packaging/Uninstall.cmake
#
# Every listed file goes, then the product's own folders once they are empty
# (the bundles, share/Ardvo/PM-TESK and share/Ardvo, share/doc/pm-tesk).
# Shared folders such as bin, lib/lv2 or share/applications stay, as a
# package manager leaves them.
cmake_minimum_required(VERSION 3.25)
if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: no install manifest at '${MANIFEST}' (run the install first)")
endif()

file(STRINGS "${MANIFEST}" installed)
set(removed 0)
set(folders)
foreach(listed IN LISTS installed)
  if(listed STREQUAL "")
    continue()
  endif()
  set(path "$ENV{DESTDIR}${listed}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    math(EXPR removed "${removed} + 1")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()

# Our folders, deepest first: a folder of a bundle, of the vendor data folder
# or of the documentation, removed only when nothing else is left in it.
set(own_folder "(/PM-TESK\\.(vst3|lv2)(/|$)|/share/Ardvo(/|$)|/share/doc/pm-tesk$)")
list(REMOVE_DUPLICATES folders)
set(candidates)
foreach(folder IN LISTS folders)
  while(folder MATCHES "${own_folder}")
    list(APPEND candidates "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES candidates)
# Longer paths first, so a folder's children go before it.
list(SORT candidates ORDER DESCENDING)
foreach(folder IN LISTS candidates)
  if(IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")  # empty: nothing but the folder itself goes
    endif()
  endif()
endforeach()
message(STATUS "removed ${removed} installed files")
