# Sourced by the build-and-test scripts: how many compilers and how many tests run at once.
# jobs: one compiler a core. test_jobs: most scenario tests spend their time waiting on their
# programs and time-outs, not computing, so on a small machine ctest runs twice as many at once
# as there are cores (up to the 8 of a large one); their waits stretch with the load they see.
jobs=$(nproc)
test_jobs=$(( jobs * 2 < 8 ? jobs * 2 : (jobs > 8 ? jobs : 8) ))
