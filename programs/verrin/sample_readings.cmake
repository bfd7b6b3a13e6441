# The verrin arguments that write examples/sample-readings.csv: used by the
# regenerate_sample_readings target and by the test that checks the committed
# file is what they write.
set(VERRIN_SAMPLE_ARGS simulate --seed 20240 --count 60)
