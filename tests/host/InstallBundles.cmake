# Copies the built bundles into <HOME_DIR>/.vst3 and <HOME_DIR>/.lv2, replacing
# what an earlier run left there.
cmake_minimum_required(VERSION 3.25)
foreach(pair "${VST3_BUNDLE};.vst3" "${LV2_BUNDLE};.lv2")
  list(GET pair 0 bundle)
  list(GET pair 1 folder)
  get_filename_component(bundle ${bundle} ABSOLUTE)
  get_filename_component(name ${bundle} NAME)
  file(REMOVE_RECURSE ${HOME_DIR}/${folder}/${name})
  file(COPY ${bundle} DESTINATION ${HOME_DIR}/${folder})
  message(STATUS "installed ${HOME_DIR}/${folder}/${name}")
endforeach()
