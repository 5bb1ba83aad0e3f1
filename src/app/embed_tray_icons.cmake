# cmake -DLIGHT=<png> -DDARK=<png> -DOUT=<cpp> -P embed_tray_icons.cmake
function(_bytes_of file out_var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

_bytes_of(${LIGHT} light)
_bytes_of(${DARK} dark)
file(WRITE ${OUT}.tmp "// Generated from icons/ by embed_tray_icons.cmake.
#include \"app/icons.h\"

namespace ovix::app {
namespace {
const std::uint8_t kLight[] = {
    ${light}};
const std::uint8_t kDark[] = {
    ${dark}};
}  // namespace

std::span<const std::uint8_t> light_taskbar_tray_png() { return kLight; }
std::span<const std::uint8_t> dark_taskbar_tray_png() { return kDark; }

}  // namespace ovix::app
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
