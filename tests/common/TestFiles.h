#pragma once
// Small file helpers shared by the tests: library images, whole-file reads
// and writes, GBK text with CR LF.

#include "Files.h"

namespace kel::test {

using testkit::gbkLines;
using testkit::libraryImage;
using testkit::readAll;
using testkit::writeAll;

}  // namespace kel::test
