/* Times parasail's global alignment on the pair that bench/benchmark.R
 * gives it, with the scores its Biostrings row uses (match 1, mismatch -1,
 * gap open 5, gap extension 2).
 * Usage: parasail FILE1 FILE2 TIMES FUNCTION...
 * For each function, prints its name, the best of TIMES calls in seconds,
 * the score, and whether the lanes saturated; or its name and
 * "unavailable" where the library or the machine lacks it. A traced
 * function is timed with the walk that turns its table into an alignment
 * (a CIGAR).
 * Many pairs: parasail --pairs FILE TIMES THREADS FUNCTION...
 * FILE holds one pair a line, the two sequences apart by a tab. Each
 * function aligns every pair (with its CIGAR, where traced), the pairs
 * shared out over THREADS OpenMP threads where the driver is built with
 * -fopenmp; it prints the name, the best of TIMES runs in seconds, the sum
 * of the scores, the count of saturated pairs and the threads used. */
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

#ifdef _OPENMP
#include <omp.h>
#endif

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The function of that name where this machine can run it, else NULL (and
// says so).
static parasail_function_t* usableFunction(const char* name) {
    parasail_function_t* align = parasail_lookup_function(name);
    if (!align || (strstr(name, "_avx2_") && !parasail_can_use_avx2()) ||
        (strstr(name, "_sse41_") && !parasail_can_use_sse41())) {
        printf("%s unavailable\n", name);
        return NULL;
    }
    return align;
}

static int pairsMode(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: %s --pairs FILE TIMES THREADS FUNCTION...\n", argv[0]);
        return 2;
    }
    int size;
    char* text = readAll(argv[2], &size);
    if (!text) {
        fprintf(stderr, "cannot read the pairs\n");
        return 2;
    }
    int count = 0;
    for (int k = 0; k < size; ++k) count += text[k] == '\n';
    ++count;
    char** a = malloc(count * sizeof *a);
    char** b = malloc(count * sizeof *b);
    int* n = malloc(count * sizeof *n);
    int* m = malloc(count * sizeof *m);
    int pairs = 0;
    for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
        char* tab = strchr(line, '\t');
        if (!tab) continue;
        *tab = '\0';
        a[pairs] = line;
        b[pairs] = tab + 1;
        n[pairs] = (int)strlen(line);
        m[pairs] = (int)strlen(tab + 1);
        ++pairs;
    }
    int times = atoi(argv[3]), threads = atoi(argv[4]);
#ifdef _OPENMP
    omp_set_num_threads(threads);
#else
    threads = 1;
#endif
    parasail_matrix_t* matrix = parasail_matrix_create("ACGT", 1, -1);
    for (int f = 5; f < argc; ++f) {
        parasail_function_t* align = usableFunction(argv[f]);
        if (!align) continue;
        int traced = strstr(argv[f], "_trace_") != NULL;
        double best = 1e300;
        long total = 0;
        int saturated = 0;
        for (int r = 0; r < times; ++r) {
            long sum = 0;
            int sat = 0;
            double start = now();
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : sum, sat)
            for (int i = 0; i < pairs; ++i) {
                parasail_result_t* result = align(a[i], n[i], b[i], m[i], 5, 2, matrix);
                if (traced) {
                    parasail_cigar_t* cigar =
                        parasail_result_get_cigar(result, a[i], n[i], b[i], m[i], matrix);
                    parasail_cigar_free(cigar);
                }
                sum += parasail_result_get_score(result);
                sat += parasail_result_is_saturated(result);
                parasail_result_free(result);
            }
            double elapsed = now() - start;
            total = sum;
            saturated = sat;
            if (elapsed < best) best = elapsed;
        }
        printf("%s %.6f %ld %d %d\n", argv[f], best, total, saturated, threads);
    }
    parasail_matrix_free(matrix);
    free(a);
    free(b);
    free(n);
    free(m);
    free(text);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--pairs") == 0) return pairsMode(argc, argv);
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
        parasail_function_t* align = usableFunction(argv[f]);
        if (!align) continue;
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
