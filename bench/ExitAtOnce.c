/* The stand-in toolkit program of bench_imagine_batch: ends at once, whatever its arguments. */
int main(void)
{
    return 0;
}
