/*
 * Reads in binary mode through stream iterators, so the bytes come back untranslated.
 */
#include "support/FileText.h"

#include <fstream>
#include <iterator>

namespace testing_support {

std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testing_support
