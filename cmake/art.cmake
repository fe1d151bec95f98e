# Pictures of the skins, drawn as SVG in the repository and rendered at build
# time with rsvg-convert (librsvg2-bin). A source is named after the picture it
# makes plus ".svg": "button/add1.png.svg" makes "button/add1.png" (a ".jpg"
# name gets PNG bytes; the image loader goes by content, not by name).
#
#   vt_render_art(<out_var> <source_dir> <dest_dir>)
#     renders every *.svg under <source_dir> into the same relative place under
#     <dest_dir>; <out_var> receives the pictures, for a target to depend on.
find_program(VT_RSVG_CONVERT rsvg-convert)
if(NOT VT_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found (scripts/install-deps installs librsvg2-bin)")
endif()

function(vt_render_art out_var src_dir dest_dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${src_dir} ${src_dir}/*.svg)
  set(outputs)
  foreach(rel IN LISTS sources)
    string(REGEX REPLACE "\\.svg$" "" picture ${rel})
    set(out ${dest_dir}/${picture})
    get_filename_component(out_dir ${out} DIRECTORY)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${VT_RSVG_CONVERT} -f png -o ${out} ${src_dir}/${rel}
      DEPENDS ${src_dir}/${rel}
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

#   vt_render_art_sized(<out_var> <source.svg> <dest_file> <width> <height>)
#     renders one source at another size (a thumbnail of a larger picture)
#     and appends the picture to <out_var>.
function(vt_render_art_sized out_var source dest width height)
  get_filename_component(out_dir ${dest} DIRECTORY)
  add_custom_command(
    OUTPUT ${dest}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${VT_RSVG_CONVERT} -f png -w ${width} -h ${height} -o ${dest} ${source}
    DEPENDS ${source}
    VERBATIM)
  set(${out_var} ${${out_var}} ${dest} PARENT_SCOPE)
endfunction()

#   vt_frame_art(<target> <dest_dir> [<out_var>])
#     the window-frame pictures every small window of the suite shares
#     (art/frame: minimise, maximise, restore and close glyphs, their hover
#     shapes, the web icon), rendered into <dest_dir> before <target> builds;
#     <out_var>, when given, receives the pictures (for an archive to pack).
function(vt_frame_art target dest)
  vt_render_art(pictures ${PROJECT_SOURCE_DIR}/art/frame ${dest})
  add_custom_target(${target}_frame_art DEPENDS ${pictures})
  add_dependencies(${target} ${target}_frame_art)
  if(ARGC GREATER 2)
    set(${ARGV2} ${pictures} PARENT_SCOPE)
  endif()
endfunction()
