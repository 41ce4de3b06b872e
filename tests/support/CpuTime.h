#pragma once
// CPU time this process has used so far, user and system together (seconds).
double CpuSeconds();
