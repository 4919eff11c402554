// Part 2 of the check: the panel's short-circuit rating from schema 2.02.
#pragma once

// A when it is above 0 and below B; else B when B is above 0; else A.
double MinPositive(double A, double B);
// Ratio between peak and r.m.s. short-circuit current for a peak value Ipk (kA).
double PeakFactor(double Ipk);
// The panel's rating in kA from schema 2.02 (columns 6 to 9), the device in front's kbdat01
// columns 10 and 11, and finally the limit by that device (columns 10 and 5).
double PanelShortCircuitRating();
