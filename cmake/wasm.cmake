# WebAssembly modules built with clang directly: a reactor without a start
# function, without exceptions and without WASI start files, so the module
# needs no imports. The stack sits below the data, so an overflow traps at
# address 0 instead of overwriting data silently. The result is <build>/<folder>/<name>.wasm, rebuilt
# whenever a source or header it includes changes.
find_program(MT_WASM_CLANG NAMES clang-14 REQUIRED)
# clang-14 calls wasm-ld-14 (lld-14) itself; checked here so a missing linker
# shows at configure time.
find_program(MT_WASM_LD NAMES wasm-ld-14 REQUIRED)

# Templates of the C++ library are instantiated here rather than taken from
# libc++.a, whose prebuilt string code would pull in stdio and with it WASI
# imports.
set(MT_WASM_FLAGS
  --target=wasm32-wasi -fno-exceptions -fno-rtti
  -std=c++20 -O2 -DNDEBUG -D_LIBCPP_DISABLE_EXTERN_TEMPLATE -Wall -Wextra -Wno-unused-parameter)

function(mt_wasm_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;EXPORTS" ${ARGN})
  set(includes "")
  foreach(dir ${ARG_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()

  set(objects "")
  foreach(source ${ARG_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/wasm-objects/${stem}.o)
    set(depfile ${object}.d)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${MT_WASM_CLANG} ${MT_WASM_FLAGS} ${includes} -MD -MF ${depfile} -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${depfile}
      COMMENT "wasm: compiling ${stem}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(exports "")
  foreach(symbol ${ARG_EXPORTS})
    list(APPEND exports -Wl,--export=${symbol})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.wasm)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${MT_WASM_CLANG} --target=wasm32-wasi -mexec-model=reactor -nostartfiles -Wl,--no-entry -Wl,--gc-sections -Wl,--stack-first ${exports}
            ${objects} -lc++ -lc++abi -o ${output}
    DEPENDS ${objects}
    COMMENT "wasm: linking ${name}.wasm"
    VERBATIM)
  add_custom_target(${name}_wasm ALL DEPENDS ${output})
endfunction()
