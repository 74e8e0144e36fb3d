// qmalist: prints a sprite-animation file in its readable text form (README.md); qmabuild
// turns the listing back into the same bytes.
//
//   qmalist <file.qma> [out.txt]
//
// A file the reader refuses prints its reason and nothing else. A file that the text form
// cannot give back byte for byte (sections laid out or ordered otherwise than qmabuild
// writes them) is listed all the same, with a note on stderr.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "sprite/qma/qma_file.h"
#include "tools/qma/qma_listing.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qmalist <file.qma> [out.txt]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qmalist: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QmaFile file;
    std::string error;
    if (!ReadQmaFile({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &file,
                     &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string listing = ListQma(file);
    std::string reason;
    if (!QmaListingRoundTrips(file, bytes, &reason))
        std::fprintf(stderr, "%s: note: qmabuild of this listing gives other bytes: %s\n", argv[1],
                     reason.c_str());
    if (argc == 3) {
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << listing;
        out.close();
        if (!out) {
            std::fprintf(stderr, "qmalist: cannot write %s\n", argv[2]);
            return 1;
        }
    } else {
        std::fwrite(listing.data(), 1, listing.size(), stdout);
    }
    return 0;
}
