/*
 * Runs the whole program; a normal return exits with status 0.
 */
#include "launch/run.hpp"

int main() { quillon::run(); }
