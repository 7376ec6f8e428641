/* Times parasail's global alignment on the pair that bench/benchmark.R
 * gives it, with the scores its Biostrings row uses (match 1, mismatch -1,
 * gap open 5, gap extension 2).
 * Usage: parasail FILE1 FILE2 TIMES FUNCTION...
 * For each function, prints its name, the best of TIMES calls in seconds,
 * the score, and whether the lanes saturated; or its name and
 * "unavailable" where the library or the machine lacks it. A traced
 * function is timed with the walk that turns its table into an alignment
 * (a CIGAR). */
#include <parasail.h>
#include <parasail/cpuid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static char* readAll(const char* file, int* length) {
    FILE* f = fopen(file, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* s = malloc(size + 1);
    if (!s || fread(s, 1, size, f) != (size_t)size) {
        fclose(f);
        free(s);
        return NULL;
    }
    fclose(f);
    while (size > 0 && (s[size - 1] == '\n' || s[size - 1] == '\r')) --size;
    s[size] = '\0';
    *length = (int)size;
    return s;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s FILE1 FILE2 TIMES FUNCTION...\n", argv[0]);
        return 2;
    }
    int n, m;
    char* a = readAll(argv[1], &n);
    char* b = readAll(argv[2], &m);
    if (!a || !b) {
        fprintf(stderr, "cannot read the sequences\n");
        return 2;
    }
    int times = atoi(argv[3]);
    parasail_matrix_t* matrix = parasail_matrix_create("ACGT", 1, -1);
    for (int f = 4; f < argc; ++f) {
        parasail_function_t* align = parasail_lookup_function(argv[f]);
        if (!align || (strstr(argv[f], "_avx2_") && !parasail_can_use_avx2()) ||
            (strstr(argv[f], "_sse41_") && !parasail_can_use_sse41())) {
            printf("%s unavailable\n", argv[f]);
            continue;
        }
        int traced = strstr(argv[f], "_trace_") != NULL;
        double best = 1e300;
        int score = 0, saturated = 0;
        for (int r = 0; r < times; ++r) {
            double start = now();
            parasail_result_t* result = align(a, n, b, m, 5, 2, matrix);
            if (traced) {
                parasail_cigar_t* cigar = parasail_result_get_cigar(result, a, n, b, m, matrix);
                parasail_cigar_free(cigar);
            }
            double elapsed = now() - start;
            score = parasail_result_get_score(result);
            saturated = parasail_result_is_saturated(result);
            parasail_result_free(result);
            if (elapsed < best) best = elapsed;
        }
        printf("%s %.6f %d %d\n", argv[f], best, score, saturated);
    }
    parasail_matrix_free(matrix);
    free(a);
    free(b);
    return 0;
}
