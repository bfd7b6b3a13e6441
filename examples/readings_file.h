/*
 * readings_file.h - a small reader of readings files for the example hosts.
 *
 * One "X,Y,Z,angle1,angle2,angle3" line per reading; the starting values in
 * "# probe X Y Z R" and "# sphere X Y Z R" lines. Other lines (comments, a line
 * of column names) are skipped. The verrin command reads the same files with
 * more care (blank-separated fields, and an error for every bad line).
 */
#ifndef VERRIN_EXAMPLE_READINGS_FILE_H
#define VERRIN_EXAMPLE_READINGS_FILE_H

#include <stdio.h>

#include "verrin/verrin.h"

/* Reads up to max readings from path into readings, and the starting values
 * into probe and sphere. Returns the number of readings, or -1 when the file
 * cannot be opened. */
static int load_readings(const char* path, ReadingRecord* readings, int max, BallValues* probe,
                         BallValues* sphere) {
    char line[256];
    int count = 0;
    FILE* file = fopen(path, "r");
    if (file == NULL) return -1;
    while (count < max && fgets(line, sizeof line, file) != NULL) {
        ReadingRecord* r = &readings[count];
        if (sscanf(line, "# probe %lf %lf %lf %lf", &probe->x, &probe->y, &probe->z, &probe->r) ==
                4 ||
            sscanf(line, "# sphere %lf %lf %lf %lf", &sphere->x, &sphere->y, &sphere->z,
                   &sphere->r) == 4) {
            continue;
        }
        if (sscanf(line, "%lf,%lf,%lf,%lf,%lf,%lf", &r->x, &r->y, &r->z, &r->angle1, &r->angle2,
                   &r->angle3) == 6) {
            ++count;
        }
    }
    fclose(file);
    return count;
}

#endif /* VERRIN_EXAMPLE_READINGS_FILE_H */
