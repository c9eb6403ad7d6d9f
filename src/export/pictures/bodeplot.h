// The gnuplot script of a Bode plot: magnitude in dB and unwrapped phase in
// degrees of one or more responses over a logarithmic frequency axis.
#pragma once
#include <complex>
#include <string>
#include <vector>

namespace qexport {

// One response to draw: H at each frequency.
struct curve {
    std::string label;                           // the legend entry ("g21", "g21 (netlist 2)")
    std::vector<double> frequencies;             // Hz, ascending
    std::vector<std::complex<double>> responses;  // one per frequency
    bool dashed = false;                         // a simplified form of the curve before it: dashed over it
};

// A drawn point; NaN where nothing is drawn: the magnitude where H is 0 (-inf dB)
// or not finite, the phase there too.
struct bodepoint {
    double frequency = 0.0;
    double magnitudedb = 0.0;
    // Unwrapped along the curve, over gaps too, and moved by whole turns so that
    // it lies in (-180, 180] where the magnitude is largest (the first such point).
    double phasedeg = 0.0;
};

// The least span of the magnitude axis: on a flatter one the rounding of a
// nearly constant magnitude would be drawn as steps of a pixel.
constexpr double leastdb = 6.0;

// The points of c in frequency order; frequencies that a logarithmic axis cannot
// show (not finite, or <= 0) are left out.
std::vector<bodepoint> bodepoints(const curve& c);

// The gnuplot commands and inline data for the plot of curves (no terminal, no
// output): two panels, magnitude over phase, a shared frequency axis in Hz with
// the decades marked, and a legend naming every curve, each in a colour of its
// own. The magnitude axis spans at least leastdb; the phase axis ends on
// multiples of 45 degrees, its tics too, and spans at least 90.
std::string bodescript(const std::vector<curve>& curves);

// Gnuplot commands that mark points of each panel (arrows, labels): given
// before the panel's plot and unset after it.
struct panelmarks {
    std::string magnitude, phase;
};
std::string bodescript(const std::vector<curve>& curves, const panelmarks& marks);

}  // namespace qexport
