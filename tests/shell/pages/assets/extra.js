// A second script so the table carries more than one script hash.
export const answer = 42;
