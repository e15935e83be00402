# The sample GLSL programs in one folder of the build tree: the written ones
# as they stand, and the terrain's shader forms made from two templates (four
# shadow forms of the vertex program, five detail forms times four shadow
# forms of the pixel one). Tests and the sample data read TERVOK_SAMPLE_SHADERS.
set(TERVOK_SAMPLE_SHADERS ${CMAKE_BINARY_DIR}/sampleshaders)
set(sample_shader_source ${PROJECT_SOURCE_DIR}/tools/sampledata/shaders)
set(sample_shader_templates ${PROJECT_SOURCE_DIR}/tools/sampledata/shadertemplates)
file(GLOB written_shaders CONFIGURE_DEPENDS ${sample_shader_source}/*.vb ${sample_shader_source}/*.fb)
foreach(shader ${written_shaders})
  get_filename_component(shader_name ${shader} NAME)
  configure_file(${shader} ${TERVOK_SAMPLE_SHADERS}/${shader_name} COPYONLY)
endforeach()
set(terrain_shadow_forms "" Shd2 Shd3 Shd23)
set(terrain_detail_forms Lod0 Lod01 Lod1 Lod12 Lod2)
foreach(TERRAIN_SHADOW RANGE 3)
  list(GET terrain_shadow_forms ${TERRAIN_SHADOW} shadow_name)
  configure_file(${sample_shader_templates}/FastTer.vb.in ${TERVOK_SAMPLE_SHADERS}/FastTer_${shadow_name}.vb @ONLY)
  foreach(TERRAIN_DETAIL RANGE 4)
    list(GET terrain_detail_forms ${TERRAIN_DETAIL} detail_name)
    configure_file(${sample_shader_templates}/FastTer.fb.in
      ${TERVOK_SAMPLE_SHADERS}/FastTer_${detail_name}${shadow_name}.fb @ONLY)
  endforeach()
endforeach()
# Programs whose source is gone leave the folder too.
file(GLOB present_shaders ${TERVOK_SAMPLE_SHADERS}/*)
foreach(shader ${present_shaders})
  get_filename_component(shader_name ${shader} NAME)
  string(REGEX MATCH "^FastTer_" generated_form ${shader_name})
  if(NOT generated_form AND NOT EXISTS ${sample_shader_source}/${shader_name})
    file(REMOVE ${shader})
  endif()
endforeach()
