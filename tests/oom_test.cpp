// Out-of-memory paths: the allocation seam of the term stores makes the n-th
// allocation or reallocation fail, for n = 1, 2, 3, ... until a run no longer
// reaches it. Leaks show in the sanitizer build's leak check.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "trees/treebuf.h"

namespace {

struct seamrun {
    std::string output;
    long calls;
};

seamrun runwithfailure(const std::string& input, long at, bool sticky) {
    storefail = {at, sticky, 0};
    std::string output = maskvarying(runinput(input));
    seamrun run{output, storefail.calls};
    storefail = {};
    return run;
}

const std::string lowpass = "r1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n";
const std::string echo = "{program file name quelorn}\n\ninput data:\nr1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\n\n";
const std::string header = " Function:\n g( 2, 0; 1, 0) = v( 2, 0)/v( 1, 0) for i( 2, 0)=0\n";
const std::string tail = "\ninput data:\n\n{elapsed time: 0/1000 sec.}\n";
const std::string nobuffer =
    "insufficient memory to buffer common trees; remainder of function evaluation skipped\n";

// g21 needs Wijkl, then Wijij; each takes three blocks, then the function copies
// both (three blocks each). Every failure point has its own exact output.
TEST(allocation_failure, every_point_of_a_small_function) {
    const std::string numcopy[] = {"can't allocate space for termlist\n", "can't allocate space for termvalue\n",
                                   "can't allocate space for poly\n"};
    struct pointcase {
        long at;
        std::string after_echo;
    };
    std::vector<pointcase> cases;
    for (long at = 1; at <= 3; ++at) cases.push_back({at, nobuffer});    // Wijkl's store
    for (long at = 4; at <= 6; ++at) cases.push_back({at, nobuffer});    // Wijij's store
    for (long at = 7; at <= 9; ++at) cases.push_back({at, header + numcopy[at - 7]});
    for (long at = 10; at <= 12; ++at) cases.push_back({at, header + numcopy[at - 10]});
    for (const pointcase& c : cases) {
        seamrun run = runwithfailure(lowpass, c.at, false);
        EXPECT_EQ(run.output, echo + c.after_echo + tail) << "failure at " << c.at;
    }
    seamrun clean = runwithfailure(lowpass, 0, false);
    EXPECT_EQ(clean.calls, 12);
}

// Splits an output at its netlist headings.
std::vector<std::string> netlists(const std::string& output) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t next = output.find("\ninput data:\n", start + 1);
        parts.push_back(output.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos) return parts;
        start = next;
    }
}

// The function blocks of a netlist's output, each from its header to its End.
std::vector<std::string> functions(const std::string& part) {
    std::vector<std::string> blocks;
    std::size_t at = part.find(" Function:\n");
    while (at != std::string::npos) {
        std::size_t next = part.find(" Function:\n", at + 1);
        blocks.push_back(part.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return blocks;
}

const char* const failuremessages[] = {"insufficient memory to buffer common trees",
                                       "insufficient memory for combining admittance terms",
                                       "can't allocate space for", "insufficient memory to complete processing"};

bool hasfailuremessage(const std::string& text) {
    for (const char* m : failuremessages)
        if (text.find(m) != std::string::npos) return true;
    return false;
}

// Netlist 1 grows termlist, termvalue and poly while the tree sums are stored
// (K7 without three disjoint edges, resistors and capacitors alternating: 6125
// trees); netlist 2 makes the unit correction grow poly (K5 joined to l1 parallel
// r0: half of the 250 trees hold l1, and the rows without it move over to the
// column of those with it); netlist 3 needs no growth.
std::string growingnetlists() {
    std::string text;
    int k = 0;
    for (int a = 1; a <= 7; ++a)
        for (int b = a + 1; b <= 7; ++b) {
            if ((a == 1 && b == 7) || (a == 2 && b == 6) || (a == 3 && b == 5)) continue;
            text += (++k % 2 ? "c" : "r") + std::to_string(a) + std::to_string(b) + " " + std::to_string(a) + " " +
                    std::to_string(b) + "\n";
        }
    text += "f 1 2 3 4\np z11\nend\n";
    for (int a = 1; a <= 5; ++a)
        for (int b = a + 1; b <= 5; ++b) text += "r" + std::to_string(a) + std::to_string(b) + " " +
                                                std::to_string(a) + " " + std::to_string(b) + "\n";
    text += "l1 5 6\nr0 5 6\nf 1 6 1 6\np z11\nend\n";
    return text + lowpass;
}

TEST(allocation_failure, sweep_over_growing_stores) {
    const std::string input = growingnetlists();
    seamrun clean = runwithfailure(input, 0, false);
    std::vector<std::string> cleanparts = netlists(clean.output);
    ASSERT_EQ(cleanparts.size(), 5u);
    ASSERT_GT(clean.calls, 30);
    std::cout << "allocation failure points: " << clean.calls << ", each failing once and failing from there on\n";
    int failing = 0;
    std::set<std::string> seen;
    for (bool sticky : {false, true}) {
        for (long at = 1; at <= clean.calls; ++at) {
            seamrun run = runwithfailure(input, at, sticky);
            std::vector<std::string> parts = netlists(run.output);
            ASSERT_EQ(parts.size(), cleanparts.size()) << "failure at " << at;
            int differing = 0;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                if (parts[k] == cleanparts[k]) continue;
                ++failing;
                ++differing;
                EXPECT_TRUE(hasfailuremessage(parts[k])) << "failure at " << at << ":\n" << parts[k];
                for (const char* m : failuremessages)
                    if (parts[k].find(m) != std::string::npos) seen.insert(m);
                // Whatever is printed in full is what a run without the failure prints.
                std::vector<std::string> cleanblocks = functions(cleanparts[k]);
                for (const std::string& block : functions(parts[k])) {
                    if (block.find(" Numerator:\n") == std::string::npos || hasfailuremessage(block)) continue;
                    EXPECT_EQ(block, cleanblocks.at(0)) << "failure at " << at;
                }
            }
            // A single failure touches one netlist; the ones after it run as usual.
            if (!sticky) {
                EXPECT_LE(differing, 1) << "failure at " << at;
            }
        }
    }
    EXPECT_GT(failing, 0);
    // Every kind of failure was met: the initial stores, their growth, the copies
    // and the unit correction.
    EXPECT_EQ(seen.size(), std::size(failuremessages));
}

TEST(allocation_failure, unit_correction_that_cannot_grow_poly) {
    const std::string input = growingnetlists();
    // Failing every call from some point on, one of the points lies inside netlist
    // 2's unit correction, after its copies were made.
    seamrun clean = runwithfailure(input, 0, false);
    bool seen = false;
    for (long at = 1; at <= clean.calls && !seen; ++at) {
        seamrun run = runwithfailure(input, at, true);
        std::vector<std::string> parts = netlists(run.output);
        if (parts.size() < 3) continue;
        const std::string& second = parts[2];
        std::size_t where = second.find("insufficient memory to complete processing\n");
        if (where == std::string::npos) continue;
        seen = true;
        EXPECT_NE(second.find("insufficient memory to complete processing\n\n Numerator:\n\n Denominator:\n\n End:\n\n"),
                  std::string::npos);
        EXPECT_EQ(second.find("can't allocate"), std::string::npos);
    }
    EXPECT_TRUE(seen);
}

// Keys with an exponent other than 0 and 1 keep their exponents in a wide table
// of their store, which grows through a seam of its own: in the tree sums (r1
// and l1 twice), in the copies, and in the unit correction (l1's maximum 2
// turns the rows without l1 into l1^2). Every failure point gives a failure
// message where the run without it printed a function, and nothing else changes.
TEST(allocation_failure, wide_keys_at_every_point) {
    const std::string input = "r1 1 2\nr1 2 3\nc1 2 0\nl1 3 0\nl1 1 3\nf 1 0 3 0\np g21\np z11\nend\n" + lowpass;
    auto run = [&](long at, bool sticky) {
        widefail = {at, sticky, 0};
        seamrun r{maskvarying(runinput(input)), widefail.calls};
        widefail = {};
        return r;
    };
    seamrun clean = run(0, false);
    std::vector<std::string> cleanparts = netlists(clean.output);
    ASSERT_GT(clean.calls, 2);
    std::set<std::string> seen;
    for (bool sticky : {false, true})
        for (long at = 1; at <= clean.calls; ++at) {
            std::vector<std::string> parts = netlists(run(at, sticky).output);
            ASSERT_EQ(parts.size(), cleanparts.size()) << "failure at " << at;
            EXPECT_NE(parts[1], cleanparts[1]) << "failure at " << at;
            EXPECT_TRUE(hasfailuremessage(parts[1])) << "failure at " << at << ":\n" << parts[1];
            for (const char* m : failuremessages)
                if (parts[1].find(m) != std::string::npos) seen.insert(m);
            EXPECT_EQ(parts[2], cleanparts[2]) << "failure at " << at;  // no wide key there
        }
    EXPECT_TRUE(seen.count("insufficient memory for combining admittance terms"));
    EXPECT_TRUE(seen.count("can't allocate space for"));
    EXPECT_TRUE(seen.count("insufficient memory to complete processing"));
}

}  // namespace
