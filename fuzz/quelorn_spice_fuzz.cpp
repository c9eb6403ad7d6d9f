// Fuzz target: quelorn-spice on arbitrary deck bytes, read as a deck file is
// read, sorted, flattened and converted with the default options; a deck with
// a device stops before its linearization, which would run ngspice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "writing/quelorn_writer.h"
#include "writing/spice_convert.h"
#include "reading/spice_deck.h"
#include "flattening/spice_flatten.h"
#include "reading/spice_lines.h"

namespace {

// The fuzzer's own folder, holding a copy of the libraries the test decks
// include: the only files an input may include, so that no input reads a
// special file or one that changes from run to run.
std::filesystem::path scratch;

void removescratch() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

bool hasdevice(const spice::flatdeck& flat) {
    for (const spice::element& e : flat.elements)
        if (e.kind == 'd' || e.kind == 'q' || e.kind == 'm' || e.kind == 'j') return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string name = (std::filesystem::temp_directory_path() / "quelorn_spice_fuzz.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("quelorn_spice_fuzz: cannot make its folder");
        std::exit(1);
    }
    scratch = name;
    std::atexit(removescratch);
    std::error_code ignored;  // without the libraries the includes are refused, which is fuzzed too
    std::filesystem::copy(QUELORN_SPICE_FUZZ_LIBRARIES, scratch / "lib", std::filesystem::copy_options::recursive,
                          ignored);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        spice::deck d;
        const std::vector<spice::card> cards =
            spice::readtextlines("fuzz.cir", bytes, scratch.string(), d.title, d.notes, spice::includes::inside);
        spice::readdeck(cards, d);
        const spice::flatdeck flat = spice::flatten(d);
        if (hasdevice(flat)) return 0;
        const spice::conversion result = spice::convert(flat, d.outputs, spice::options{}, "fuzz.cir");
        quelornspice::writenetlist(result.net);
    } catch (const spice::refusal&) {
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return 0;
}
