/* The baseline of bench_exporter_image_manager: writes COUNT files of SIZE bytes each into
 * FOLDER, each through a temporary file beside it that is then renamed over the file's name, as
 * the exporter does with its documents (no fsync, like the exporter).
 *
 *   bench_temp_rename_writer FOLDER COUNT SIZE
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: %s FOLDER COUNT SIZE\n", argv[0]);
        return 2;
    }
    const char* folder = argv[1];
    const long count = strtol(argv[2], NULL, 10);
    const long size = strtol(argv[3], NULL, 10);
    if (count <= 0 || size <= 0)
    {
        fprintf(stderr, "COUNT and SIZE must be positive\n");
        return 2;
    }
    char* content = malloc((size_t)size);
    if (content == NULL)
        return 1;
    for (long i = 0; i < size; ++i)
        content[i] = (i % 64 == 63) ? '\n' : (char)('a' + i % 26);

    char name[4096];
    char temporary[4200];
    const long pid = (long)getpid();
    for (long i = 0; i < count; ++i)
    {
        snprintf(name, sizeof name, "%s/image_%ld.tif.xml", folder, i);
        snprintf(temporary, sizeof temporary, "%s.%ld-%ld.tmp", name, pid, i);
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            perror(temporary);
            return 1;
        }
        long written = 0;
        while (written < size)
        {
            const ssize_t n = write(fd, content + written, (size_t)(size - written));
            if (n <= 0)
            {
                perror(temporary);
                return 1;
            }
            written += n;
        }
        if (close(fd) != 0 || rename(temporary, name) != 0)
        {
            perror(name);
            return 1;
        }
    }
    free(content);
    return 0;
}
