#pragma once

// The live plot of the real program against the simulated drive: frames per
// second of automatic runs for a few block sizes, against what the line
// allows at its baud rate. Prints a line per block size; false when the
// program could not be linked or the plot did not run.
bool runLivePlot(double seconds);
