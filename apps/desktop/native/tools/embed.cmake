# Build-time embedding: the tool and the functions that turn files into linkable libraries.
# Included by every folder that embeds something (the program, and the tests' fixtures).
include_guard(GLOBAL)

pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

set(VELMORA_BROTLI_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded documents")

add_executable(velmora-embed ${CMAKE_CURRENT_LIST_DIR}/embed.cpp)
target_compile_options(velmora-embed PRIVATE ${VELMORA_WARNINGS})
target_link_libraries(velmora-embed PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM PkgConfig::PIXBUF)

# velmora_embed_documents(<library> DIST <folder> NAMESPACE <ns> FUNCTION <name> [QUALITY <q>]
#                         [ALLOW_EMPTY])
# Defines a static library whose function <ns>::<name>() returns the folder's documents as a
# velmora::host::DocumentDescriptor. The build fails with a clear message when the folder is
# missing (unless ALLOW_EMPTY).
function(velmora_embed_documents lib)
  cmake_parse_arguments(E "ALLOW_EMPTY" "DIST;NAMESPACE;FUNCTION;QUALITY" "" ${ARGN})
  if(NOT E_QUALITY)
    set(E_QUALITY ${VELMORA_BROTLI_QUALITY})
  endif()
  set(allow 0)
  if(E_ALLOW_EMPTY)
    set(allow 1)
  endif()
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${lib}.cpp)
  set(out_bin ${CMAKE_CURRENT_BINARY_DIR}/${lib}.bin)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${lib}.stamp)
  # Re-globbed at every build: the interface's file names change with its content.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${E_DIST}/*")
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${out_cpp} ${out_bin}
    # Sanitizer builds build the tool with the sanitizers too; its leaks are irrelevant.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:velmora-embed> documents --dist ${E_DIST} --out-cpp ${out_cpp} --out-bin ${out_bin}
            --namespace ${E_NAMESPACE} --function ${E_FUNCTION} --quality ${E_QUALITY}
            --allow-empty ${allow}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS velmora-embed ${inputs}
    COMMENT "Embedding the documents of ${E_DIST}"
    VERBATIM)
  add_custom_target(${lib}_generate DEPENDS ${stamp})
  add_library(${lib} STATIC ${out_cpp})
  add_dependencies(${lib} ${lib}_generate)
  set_source_files_properties(${out_cpp} PROPERTIES GENERATED TRUE OBJECT_DEPENDS ${out_bin})
  target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# velmora_embed_icon(<library> PNG <file> SIZE <n> NAMESPACE <ns> FUNCTION <name>)
# Defines a static library whose function <ns>::<name>() returns the image as RGBA bytes.
function(velmora_embed_icon lib)
  cmake_parse_arguments(E "" "PNG;SIZE;NAMESPACE;FUNCTION" "" ${ARGN})
  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/${lib}.cpp)
  add_custom_command(
    OUTPUT ${out_cpp}
    # Sanitizer builds build the tool with the sanitizers too; its leaks are irrelevant.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:velmora-embed> icon --png ${E_PNG} --size ${E_SIZE} --out-cpp ${out_cpp}
            --namespace ${E_NAMESPACE} --function ${E_FUNCTION}
    COMMAND ${CMAKE_COMMAND} -E touch ${out_cpp}
    DEPENDS velmora-embed ${E_PNG}
    COMMENT "Embedding ${E_PNG}"
    VERBATIM)
  add_library(${lib} STATIC ${out_cpp})
endfunction()
