/* The map-document converter of the VORLE benchmark: the "map document" names a folder of ready
 * shape files, which are copied into the output folder. Keeps the converter's cost out of what
 * the benchmark measures. Usage: bench_vorle_converter <map document> <output folder> */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static int copy(const char* from, const char* to)
{
    FILE* in = fopen(from, "rb");
    if (!in)
        return 1;
    FILE* out = fopen(to, "wb");
    if (!out)
    {
        fclose(in);
        return 1;
    }
    char buffer[8192];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        fwrite(buffer, 1, n, out);
    fclose(in);
    return fclose(out) != 0;
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    char folder[4096] = {0};
    FILE* document = fopen(argv[1], "r");
    if (!document || !fgets(folder, sizeof folder, document))
        return 1;
    fclose(document);
    folder[strcspn(folder, "\n")] = '\0';
    mkdir(argv[2], 0700);
    static const char* const parts[] = {"footprint_0.shp", "footprint_0.shx", "footprint_0.dbf"};
    for (int i = 0; i < 3; ++i)
    {
        char from[8192];
        char to[8192];
        snprintf(from, sizeof from, "%s/%s", folder, parts[i]);
        snprintf(to, sizeof to, "%s/%s", argv[2], parts[i]);
        if (copy(from, to))
            return 1;
    }
    return 0;
}
